package plenartest;

import com.korvex.Korv;

// Runs the named checks of a test applet and tells the host each result as "NAME ok" or
// "NAME fail DETAIL", so that the test on the C++ side sees every case of every family.
public final class Cases {
  private Cases() {}

  public static void run(String name, Check check) {
    String result;
    try {
      check.run();
      result = name + " ok";
    } catch (Throwable t) {
      result = name + " fail " + t;
    }
    Korv.sendMessageToHost(result);
  }

  public static void expect(boolean condition, String what) {
    if (!condition) throw new AssertionError(what);
  }

  public static void equal(Object expected, Object actual, String what) {
    if (expected == null ? actual != null : !expected.equals(actual))
      throw new AssertionError(what + ": " + actual + ", not " + expected);
  }

  public static void near(double expected, double actual, double tolerance, String what) {
    if (!(Math.abs(expected - actual) <= tolerance))
      throw new AssertionError(what + ": " + actual + ", not " + expected);
  }

  // The check must end in a throwable of this class.
  public static void raises(Class<? extends Throwable> type, String what, Check check) {
    try {
      check.run();
    } catch (Throwable t) {
      if (type.isInstance(t)) return;
      throw new AssertionError(what + ": " + t + ", not " + type.getName());
    }
    throw new AssertionError(what + ": nothing raised, not " + type.getName());
  }
}
