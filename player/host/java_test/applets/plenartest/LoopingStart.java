package plenartest;

import com.korvex.Korv;
import com.korvex.KorvexScript;

// A start class whose constructor never returns.
public class LoopingStart implements KorvexScript {
  public LoopingStart() {
    Korv.sendMessageToHost("looping");
    while (true) Thread.onSpinWait();
  }

  public void korvexDestroy() {}
}
