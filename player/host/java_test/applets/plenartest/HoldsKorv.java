package plenartest;

import com.korvex.KorvexScript;

// An applet that holds the monitor of its player handle's class, which the player resets at
// its end.
public class HoldsKorv implements KorvexScript {
  public HoldsKorv() throws Exception {
    Hostile.hold("HoldsKorv", com.korvex.Korv.class);
    Hostile.holding();
  }

  public void clicked(String name) {
    Hostile.clicked();
  }

  public void korvexDestroy() {}
}
