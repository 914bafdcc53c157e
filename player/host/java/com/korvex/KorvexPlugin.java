package com.korvex;

// The calls a player makes on its Java main object.
public interface KorvexPlugin {
  void init();

  boolean start(String className);

  boolean javaEnabled();

  void event(String className, String method, String argument);

  void destroy();
}
