package plenartest;

import com.korvex.Korv;
import com.korvex.KorvexScript;

// An applet whose thread (Stubborn) overrides every method of Thread that page code may
// override, each one never returning: whoever calls them while ending the player would hang.
// The applet says "started" and answers clicks with "clicked".
public class OverridesThread implements KorvexScript {
  public OverridesThread() {
    new Stubborn().start();
    Korv.sendMessageToHost("started");
  }

  public void clicked(String name) {
    Korv.sendMessageToHost("clicked");
  }

  public void korvexDestroy() {}
}
