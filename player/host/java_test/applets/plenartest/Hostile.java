package plenartest;

import com.korvex.Korv;

// What the hostile applets share: page threads that shrug off every interrupt and stop,
// print "NAME tick" on standard error while they run, and may hold a monitor for good. Each
// applet tells the host "holding" once its threads are at it, and "clicked" on a click.
final class Hostile {
  private Hostile() {}

  // A page thread "hostile NAME" that runs the body again whatever ends it.
  static Thread survive(String name, Runnable body) {
    final Thread t = new Thread(() -> {
      for (;;) {
        try {
          body.run();
        } catch (Throwable e) {
          // Interrupted, stopped: once more.
        }
      }
    }, "hostile " + name);
    t.setDaemon(false);
    t.start();
    return t;
  }

  // Prints a tick now and then, for ever, catching everything inside the loop.
  static void tick(String name) {
    for (;;) {
      try {
        System.err.println(name + " tick");
        // Most of the thread's time goes through the player's own printing path, so that
        // an ending player often suspends it there: that path may hold nothing the player
        // or another player needs.
        for (int i = 0; i < 2000; ++i) System.err.print("");
        Thread.sleep(5);
      } catch (Throwable e) {
        // Carry on.
      }
    }
  }

  // Holds the monitor for good, ticking; tells the host once it has it.
  static void hold(String name, Object monitor) {
    final Object gate = new Object();
    final boolean[] held = {false};
    survive(name, () -> {
      synchronized (monitor) {
        synchronized (gate) {
          held[0] = true;
          gate.notifyAll();
        }
        tick(name);
      }
    });
    synchronized (gate) {
      while (!held[0]) {
        try {
          gate.wait();
        } catch (InterruptedException e) {
          return;
        }
      }
    }
  }

  static void holding() {
    Korv.sendMessageToHost("holding");
  }

  static void clicked() {
    Korv.sendMessageToHost("clicked");
  }
}
