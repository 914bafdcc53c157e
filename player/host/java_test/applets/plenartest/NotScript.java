package plenartest;

import com.korvex.Korv;

// A start class that does not implement KorvexScript: constructed, then refused.
public class NotScript {
  public NotScript() {
    Korv.sendMessageToHost("constructed");
  }

  public void clicked(String name) {
    Korv.sendMessageToHost("clicked after a refused start");
  }
}
