package com.korvex;

// The main class as the binding's tests see it: every call the player makes is recorded
// through a native the test binds, and "start" answers by the start class's name.
public class IEKorvexMain {
  static native void record(String what);

  public IEKorvexMain(int player, String module, boolean flag) {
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
    return !name.equals("demo/Refuses");
  }

  public void event(String className, String method, String argument) {
    record("event " + className + " " + method + " " + argument);
  }

  public void destroy() {
    record("destroy");
  }
}
