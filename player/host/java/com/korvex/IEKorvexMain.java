package com.korvex;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.security.AllPermission;
import java.security.CodeSource;
import java.security.PermissionCollection;
import java.security.Permissions;
import java.security.Policy;
import java.security.ProtectionDomain;
import java.util.HashMap;
import java.util.Map;

// The Java side of one player: loads the page's start-up class through the player's class
// loader, passes the player's events to script methods and ends the script.
@SuppressWarnings("removal")
public class IEKorvexMain implements KorvexMain, KorvexPlugin {
  private static final String KORV = "com.korvex.Korv";
  private static boolean standardInstalled;

  private int player;
  private IEKorvexClassLoader loader;
  private Map<String, Object> loaded;
  private KorvexScript script;
  private boolean useJava;
  private boolean initialized;
  private boolean destroyed;

  static native void startFinished(int player, int magic, boolean ok);

  public IEKorvexMain(int player, String library, boolean byName) {
    useJava = true;
    try {
      installStandardSecurity();
    } catch (SecurityException | UnsupportedOperationException e) {
      System.err.println("Nonstandard SecurityManager installed, will ignore Java");
      useJava = false;
      return;
    }
    // The player binds the natives of each class its loader defines: nothing to load here.
    loader = new IEKorvexClassLoader(this);
    this.player = player;
  }

  public IEKorvexMain(int player, String library) {
    this(player, library, true);
  }

  // Everything is granted to all but page classes, which keep their own set; then the
  // standard manager guards them. Someone else's manager is refused: page code never runs
  // unguarded.
  private static synchronized void installStandardSecurity() {
    final SecurityManager installed = System.getSecurityManager();
    if (installed != null) {
      if (standardInstalled && installed.getClass() == SecurityManager.class) return;
      throw new SecurityException("Nonstandard SecurityManager");
    }
    final Policy previous = Policy.getPolicy();
    Policy.setPolicy(new Policy() {
      public PermissionCollection getPermissions(CodeSource source) {
        final Permissions all = new Permissions();
        all.add(new AllPermission());
        return all;
      }

      public boolean implies(ProtectionDomain domain, java.security.Permission permission) {
        if (IEKorvexClassLoader.isPageDomain(domain)) return domain.getPermissions().implies(permission);
        return true;
      }
    });
    try {
      System.setSecurityManager(new SecurityManager());
    } catch (UnsupportedOperationException | SecurityException e) {
      Policy.setPolicy(previous);
      throw e;
    }
    standardInstalled = true;
  }

  public boolean javaEnabled() {
    return useJava;
  }

  public int getKorv() {
    return player;
  }

  public synchronized void init() {
    if (initialized) return;
    System.out.println("Korvex is about to be initialized");
    loaded = new HashMap<>();
    useJava = loader != null;
    if (useJava) {
      System.out.println("Creating and notifying object");
      try {
        final Class<?> korv = loader.loadClass(KORV);
        loaded.put(KORV, korv);
        korv.getMethod("setKorv", int.class).invoke(null, player);
      } catch (Exception | LinkageError e) {
        System.out.println("Error when loading com.korvex.Korv");
        e.printStackTrace();
        useJava = false;
      }
    }
    System.out.println(useJava ? "Korvex initialized" : "Korvex failed to initialize Java");
    initialized = true;
  }

  public boolean start(String className) {
    return start(className, 0);
  }

  public boolean start(String className, int magic) {
    if (!useJava) return false;
    final String dotted = className.replace('/', '.');
    try {
      final Class<?> c = loader.loadClass(dotted);
      final Object instance = c.getDeclaredConstructor().newInstance();
      if (!(instance instanceof KorvexScript)) {
        System.err.println("The Java startup class \"" + className
            + "\" does not implement the interface com.korvex.KorvexScript");
        return false;
      }
      script = (KorvexScript) instance;
      loaded.put(dotted, instance);
      startFinished(player, magic, true);
      return true;
    } catch (ClassNotFoundException | NoClassDefFoundError e) {
      System.err.println("Could not find the Java startup class \"" + className
          + "\", is it added in the Korvex Designer?");
      e.printStackTrace();
    } catch (IllegalAccessException e) {
      System.err.println("The Java startup class \"" + className
          + "\" is not accessible, is it added in the Korvex Designer?");
      e.printStackTrace();
    } catch (InstantiationException | NoSuchMethodException e) {
      System.err.println("Could not instantiate Java startup class \"" + className + "\"");
      e.printStackTrace();
    } catch (SecurityException e) {
      System.err.println(
          "Security violation occured while loading Java startup class \"" + className + "\"");
      e.printStackTrace();
    } catch (Throwable e) {
      System.err.println(
          "An exception occured while loading the Java startup class \"" + className + "\"");
      e.printStackTrace();
    }
    return false;
  }

  public void event(String className, String method, String argument) {
    if (!useJava) return;
    final String dotted = className.replace('/', '.');
    final String signature = dotted + "." + method + "(Ljava.lang.String;)";
    Object instance = loaded.get(dotted);
    if (instance == null || instance instanceof Class) {
      try {
        instance = loader.loadClass(dotted).getDeclaredConstructor().newInstance();
        loaded.put(dotted, instance);
      } catch (ClassNotFoundException | NoClassDefFoundError e) {
        System.err.println("Could not find the class " + dotted + ", when trying to load it");
        throw new RuntimeException("Class or Instance of " + dotted + " not found");
      } catch (Exception | LinkageError e) {
        System.err.println("Error when loading class.method " + signature);
        throw new RuntimeException("Class or Instance of " + dotted + " not found");
      }
    }
    final Method m;
    try {
      m = instance.getClass().getMethod(method, String.class);
    } catch (NoSuchMethodException e) {
      System.err.println("No such Method: " + signature);
      return;
    }
    try {
      m.invoke(instance, argument);
    } catch (IllegalAccessException e) {
      System.err.println("Could not access method: " + signature);
    } catch (InvocationTargetException e) {
      System.err.println("Could not invoke the method: " + signature);
      System.err.println("Internal data state");
      System.err.println("clazz = " + dotted);
      System.err.println("tlist = " + method);
      System.err.println("alist = " + argument);
      e.getTargetException().printStackTrace();
    }
  }

  public synchronized void destroy() {
    if (!initialized || destroyed) return;
    destroyed = true;
    System.out.println("Korvex is about to be destroyed");
    useJava = false;
    if (script != null) {
      System.out.println("Notifying object");
      try {
        script.korvexDestroy();
      } catch (Throwable t) {
        t.printStackTrace();
      }
    }
    final Object korv = loaded == null ? null : loaded.get(KORV);
    if (korv instanceof Class) {
      try {
        ((Class<?>) korv).getMethod("resetKorv", int.class).invoke(null, player);
      } catch (Exception e) {
        e.printStackTrace();
      }
    }
    player = 0;
    script = null;
    loader = null;
    Thread.yield();
    System.gc();
    System.out.println("Korvex finalized");
  }
}
