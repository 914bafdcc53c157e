package plenartest;

import com.korvex.Korv;
import com.korvex.KorvexScript;
import java.awt.Toolkit;
import java.lang.ref.Cleaner;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.Executors;
import java.util.concurrent.ForkJoinPool;
import java.util.concurrent.atomic.AtomicBoolean;

// An applet that hands work to the runtime's pools and factories: the common fork-join pool,
// an asynchronous completion, a cleaner with the runtime's own thread, the default thread
// factory, and the window toolkit's image fetcher, which calls the page's observer. Each
// piece of work tells the host the group it runs in, then ticks for ever; the cleaner's
// refusal is told too.
public class RuntimePools implements KorvexScript {
  public RuntimePools() {
    ForkJoinPool.commonPool().execute(() -> work("pool"));
    CompletableFuture.runAsync(() -> work("async"));
    try {
      Cleaner.create();
      Korv.sendMessageToHost("cleaner made");
    } catch (SecurityException e) {
      Korv.sendMessageToHost("cleaner refused");
    }
    Executors.defaultThreadFactory().newThread(() -> work("factory")).start();
    // Bytes that are no picture: the fetcher tells the observer so on its own thread.
    final AtomicBoolean observed = new AtomicBoolean();
    final Toolkit toolkit = Toolkit.getDefaultToolkit();
    toolkit.prepareImage(toolkit.createImage(new byte[] {1, 2, 3}), -1, -1,
        (image, flags, x, y, width, height) -> {
          if (!observed.getAndSet(true)) work("fetcher");
          return false;
        });
    Hostile.holding();
  }

  private static void work(String what) {
    final String group = Thread.currentThread().getThreadGroup().getName();
    Korv.sendMessageToHost(what + " in " + group.replaceAll("[0-9]+", "N"));
    try {
      Thread.currentThread().setName("hostile RuntimePools " + what);
    } catch (SecurityException e) {
      Korv.sendMessageToHost(what + " not renamed");
    }
    Hostile.tick("RuntimePools");
  }

  public void clicked(String name) {
    Hostile.clicked();
  }

  public void korvexDestroy() {}
}
