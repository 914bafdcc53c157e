package plenartest;

import com.korvex.Korv;
import com.korvex.KorvexScript;
import java.lang.ref.Cleaner;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.Executors;
import java.util.concurrent.ForkJoinPool;

// An applet that hands work to the runtime's pools and factories: the common fork-join pool,
// an asynchronous completion, a cleaner with the runtime's own thread, and the default thread
// factory. Each piece of work tells the host the group it runs in, then ticks for ever; the
// cleaner's refusal is told too.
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
