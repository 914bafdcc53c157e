package plenartest;

import com.korvex.KorvexScript;

// An applet that holds the standard streams, which the player prints to.
public class HoldsOutput implements KorvexScript {
  public HoldsOutput() throws Exception {
    Hostile.hold("HoldsOutput", System.out);
    if (System.err != System.out) Hostile.hold("HoldsOutput", System.err);
    Hostile.holding();
  }

  public void clicked(String name) {
    Hostile.clicked();
  }

  public void korvexDestroy() {}
}
