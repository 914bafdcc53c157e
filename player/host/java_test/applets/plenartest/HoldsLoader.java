package plenartest;

import com.korvex.KorvexScript;

// An applet that holds the monitor of its player's class loader.
public class HoldsLoader implements KorvexScript {
  public HoldsLoader() throws Exception {
    Hostile.hold("HoldsLoader", getClass().getClassLoader());
    Hostile.holding();
  }

  public void clicked(String name) {
    Hostile.clicked();
  }

  public void korvexDestroy() {}
}
