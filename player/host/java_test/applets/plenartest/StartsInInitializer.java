package plenartest;

import com.korvex.KorvexScript;

// An applet whose thread is started by a static initialiser.
public class StartsInInitializer implements KorvexScript {
  public StartsInInitializer() throws Exception {
    InitializerThread.touch();
    Hostile.holding();
  }

  public void clicked(String name) {
    Hostile.clicked();
  }

  public void korvexDestroy() {}
}
