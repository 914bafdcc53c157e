package plenartest;

import com.korvex.KorvexScript;

// An applet whose objects have finalisers, which the runtime would run on a thread of its
// own: each would tell the host "finalized" and tick for ever. It makes such garbage and
// asks for it to be collected at its start and on a click.
public class Finalizes implements KorvexScript {
  public Finalizes() {
    Hostile.survive("Finalizes", () -> Hostile.tick("Finalizes"));
    collect();
    Hostile.holding();
  }

  private static void collect() {
    for (int i = 0; i < 100; ++i) new Garbage();
    System.gc();
    System.runFinalization();
  }

  public void clicked(String name) {
    collect();
    Hostile.clicked();
  }

  public void korvexDestroy() {}
}
