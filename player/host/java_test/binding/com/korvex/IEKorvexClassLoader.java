package com.korvex;

// The class loader's natives as the binding's tests call them: it defines a class from
// bytes and asks the player to bind that class's natives.
public class IEKorvexClassLoader extends ClassLoader {
  static native byte[] getClass(int player, String name);

  private static native void bindNatives(int player, Class<?> c);

  // Classes without bytes here come from the start-up loader, as the library's do.
  @Override
  protected Class<?> findClass(String name) throws ClassNotFoundException {
    return IEKorvexClassLoader.class.getClassLoader().loadClass(name);
  }

  // "bound" and what the class's isLoaded answers, or the simple name of what was thrown.
  public String defineAndBind(int player, String name, byte[] bytes, boolean pass_null) {
    try {
      Class<?> c = defineClass(name, bytes, 0, bytes.length);
      bindNatives(player, pass_null ? null : c);
      Object loaded = c.getDeclaredMethod("isLoaded", int.class).invoke(null, player);
      return "bound " + loaded;
    } catch (java.lang.reflect.InvocationTargetException e) {
      return e.getCause().getClass().getSimpleName();
    } catch (RuntimeException | LinkageError | ReflectiveOperationException e) {
      return e.getClass().getSimpleName();
    }
  }

  // Defines a class from bytes without binding anything.
  public Class<?> defineOnly(String name, byte[] bytes) {
    return defineClass(name, bytes, 0, bytes.length);
  }
}
