package com.korvex;

// The class loader's native as the binding's tests call it.
public class IEKorvexClassLoader {
  static native byte[] getClass(int player, String name);
}
