package plenartest;

import com.korvex.Korv;
import com.korvex.KorvUtil;
import com.korvex.KorvexScript;

// An applet whose click never returns, with a thread of its own that calls the player for
// ever, shrugging off the player's end.
public class LoopingEvent implements KorvexScript {
  public LoopingEvent() {
    final int p = Korv.getKorv();
    final Thread spinner = new Thread(() -> {
      while (true) {
        try {
          KorvUtil.getObjectReference(p, "Cube");
        } catch (IllegalStateException e) {
          // The player has gone: spin on.
        }
      }
    }, "plenartest spinner");
    spinner.start();
  }

  public void clicked(String name) {
    Korv.sendMessageToHost("clicked");
    while (true) Thread.onSpinWait();
  }

  public void korvexDestroy() {}
}
