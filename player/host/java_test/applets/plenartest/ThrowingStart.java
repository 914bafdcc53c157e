package plenartest;

import com.korvex.Korv;
import com.korvex.KorvexScript;

// A start class whose constructor fails.
public class ThrowingStart implements KorvexScript {
  public ThrowingStart() {
    Korv.sendMessageToHost("constructing");
    throw new IllegalStateException("refused");
  }

  public void clicked(String name) {
    Korv.sendMessageToHost("clicked after a failed start");
  }

  public void korvexDestroy() {}
}
