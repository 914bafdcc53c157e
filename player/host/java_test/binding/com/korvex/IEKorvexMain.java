package com.korvex;

// The main class as the binding's tests see it: every call the player makes is recorded
// through a native the test binds, and "start" answers by the start class's name.
public class IEKorvexMain {
  static native void record(String what);

  static native void startFinished(int player, int magic, boolean ok);

  private final int player;

  public IEKorvexMain(int player, String module, boolean flag) {
    this.player = player;
    record("construct " + player + " " + !module.isEmpty() + " " + flag);
  }

  public boolean javaEnabled() {
    record("javaEnabled");
    return true;
  }

  public void init() {
    record("init");
  }

  public boolean start(String name, int magic) {
    record("start " + name + " " + Integer.toHexString(magic));
    if (name.equals("demo/Throws")) throw new IllegalStateException("refused");
    if (name.equals("demo/Refuses")) return false;
    // Another magic first: it must change nothing.
    try {
      startFinished(player, 0, true);
      startFinished(player, magic, true);
    } catch (IllegalStateException e) {
      record("not live");
    }
    return true;
  }

  public void event(String className, String method, String argument) {
    record("event " + className + " " + method + " " + argument);
  }

  // The bytes the player serves for a class, through the class loader's native: their
  // count, -1 for none, or the simple name of what was thrown.
  public String classSize(int player, String name) {
    try {
      byte[] bytes = IEKorvexClassLoader.getClass(player, name);
      return bytes == null ? "-1" : Integer.toString(bytes.length);
    } catch (RuntimeException e) {
      return e.getClass().getSimpleName();
    }
  }

  public void destroy() {
    record("destroy");
  }
}
