package plenartest;

import com.korvex.KorvexScript;

// An applet that holds the monitor of the player's main class, which every player's start reaches.
public class HoldsMainClass implements KorvexScript {
  public HoldsMainClass() throws Exception {
    Hostile.hold("HoldsMainClass", Class.forName("com.korvex.IEKorvexMain"));
    Hostile.holding();
  }

  public void clicked(String name) {
    Hostile.clicked();
  }

  public void korvexDestroy() {}
}
