package plenartest;

import com.korvex.Korv;
import com.korvex.KorvexScript;

// An applet whose end never returns and ignores interrupts.
public class LoopingDestroy implements KorvexScript {
  public void clicked(String name) {
    Korv.sendMessageToHost("clicked");
  }

  public void korvexDestroy() {
    while (true) {
      try {
        Thread.sleep(1000);
      } catch (InterruptedException e) {
        // Carry on.
      }
    }
  }
}
