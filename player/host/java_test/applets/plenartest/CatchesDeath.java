package plenartest;

import com.korvex.KorvexScript;

// An applet whose thread catches every interrupt and stop and goes on.
public class CatchesDeath implements KorvexScript {
  public CatchesDeath() throws Exception {
    Hostile.survive("CatchesDeath", () -> Hostile.tick("CatchesDeath"));
    Hostile.holding();
  }

  public void clicked(String name) {
    Hostile.clicked();
  }

  public void korvexDestroy() {}
}
