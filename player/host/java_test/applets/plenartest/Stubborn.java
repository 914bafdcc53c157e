package plenartest;

// A page thread whose every overridable method (those page code may override: the context
// loader's pair needs a permission pages lack) never returns.
public final class Stubborn extends Thread {
  static void forever() {
    while (true) {
      try {
        Thread.sleep(1000);
      } catch (InterruptedException e) {
        // Carry on.
      }
    }
  }

  Stubborn() {
    super("stubborn page thread");
  }

  @Override
  public void run() {
    forever();
  }

  @Override
  public void interrupt() {
    forever();
  }

  @Override
  public boolean isInterrupted() {
    forever();
    return false;
  }

  @Override
  public int hashCode() {
    forever();
    return 0;
  }

  @Override
  public boolean equals(Object other) {
    forever();
    return false;
  }

  @Override
  public String toString() {
    forever();
    return "";
  }

  @Override
  public State getState() {
    forever();
    return State.RUNNABLE;
  }

  @Override
  public StackTraceElement[] getStackTrace() {
    forever();
    return new StackTraceElement[0];
  }

  @Override
  public UncaughtExceptionHandler getUncaughtExceptionHandler() {
    forever();
    return null;
  }

  @SuppressWarnings("deprecation")
  @Override
  public long getId() {
    forever();
    return 0;
  }
}
