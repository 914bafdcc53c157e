package plenartest;

import com.korvex.KorvexScript;
import java.util.concurrent.CountDownLatch;

// An applet whose thread holds its own monitor, which joining it takes.
public class HoldsThread implements KorvexScript {
  public HoldsThread() throws Exception {
    final CountDownLatch held = new CountDownLatch(1);
    Hostile.survive("HoldsThread", () -> {
      synchronized (Thread.currentThread()) {
        held.countDown();
        Hostile.tick("HoldsThread");
      }
    });
    held.await();
    Hostile.holding();
  }

  public void clicked(String name) {
    Hostile.clicked();
  }

  public void korvexDestroy() {}
}
