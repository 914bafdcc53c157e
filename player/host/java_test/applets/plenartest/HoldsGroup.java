package plenartest;

import com.korvex.KorvexScript;

// An applet that holds the monitor of its player's thread group.
public class HoldsGroup implements KorvexScript {
  public HoldsGroup() throws Exception {
    Hostile.hold("HoldsGroup", Thread.currentThread().getThreadGroup());
    Hostile.holding();
  }

  public void clicked(String name) {
    Hostile.clicked();
  }

  public void korvexDestroy() {}
}
