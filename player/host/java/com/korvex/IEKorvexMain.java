package com.korvex;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.security.AccessController;
import java.security.AllPermission;
import java.security.CodeSource;
import java.security.PermissionCollection;
import java.security.Permissions;
import java.security.Policy;
import java.security.PrivilegedActionException;
import java.security.PrivilegedExceptionAction;
import java.security.ProtectionDomain;
import java.util.Collections;
import java.util.HashMap;
import java.util.Map;
import java.util.Set;
import java.util.WeakHashMap;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.FutureTask;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;

// The Java side of one player: loads the page's start-up class through the player's class
// loader, passes the player's events to script methods and ends the script. Only classes the
// object carries are made or called, and always with the page's permissions alone: what the
// player calls may reach no further than the page's own code.
//
// Each player's page code runs on threads of the player's own group: its calls (start,
// events, the script's end) on one thread of the group, which the caller waits for only so
// long; the threads the page makes join the group. Page code may touch no thread or group
// outside its own, and when the player ends its group is interrupted, then stopped.
@SuppressWarnings("removal")
public class IEKorvexMain implements KorvexMain, KorvexPlugin {
  private static final String KORV = "com.korvex.Korv";
  private static boolean standardInstalled;
  // How long the player waits for a call of page code (the system property
  // "plenar.javaCallLimitMs" sets another). One that takes longer is abandoned: the player
  // goes on, and the page's later calls are dropped until that one returns.
  static final long CALL_LIMIT_MS = Long.getLong("plenar.javaCallLimitMs", 5000);
  // How long an ending player's interrupted threads get before they are stopped.
  static final long STOP_GRACE_MS = 200;
  private static final RuntimePermission MODIFY_THREAD = new RuntimePermission("modifyThread");
  private static final RuntimePermission MODIFY_THREAD_GROUP =
      new RuntimePermission("modifyThreadGroup");
  // The groups of the players, ended ones too: their stopped threads stay confined.
  private static final Set<ThreadGroup> PLAYER_GROUPS =
      Collections.synchronizedSet(Collections.newSetFromMap(new WeakHashMap<>()));

  private ThreadGroup threads;
  private final LinkedBlockingQueue<Runnable> calls = new LinkedBlockingQueue<>();
  private volatile boolean stuck;
  private volatile boolean ended;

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
    threads = new ThreadGroup("Korvex player " + player);
    PLAYER_GROUPS.add(threads);
    final Thread runner = new Thread(threads, this::serve, "Korvex page calls " + player);
    runner.setDaemon(true);
    runner.start();
  }

  // The player's thread for page calls: runs them in turn until the player ends.
  private void serve() {
    while (!ended) {
      try {
        calls.take().run();
        stuck = false;
      } catch (InterruptedException e) {
        // Ended, or page code interrupting its own thread: the loop decides.
      }
    }
  }

  // Runs work on the player's thread and waits for it so long (directly when called from
  // one of the player's threads: page code that reached the player again). Past the limit
  // the call is abandoned with `otherwise`; while one is, later calls are dropped at once.
  private <T> T onPlayerThread(Callable<T> work, T otherwise) throws Exception {
    if (threads.parentOf(Thread.currentThread().getThreadGroup())) return work.call();
    if (stuck || ended) return otherwise;
    final FutureTask<T> task = new FutureTask<>(work);
    calls.add(task);
    try {
      return task.get(CALL_LIMIT_MS, TimeUnit.MILLISECONDS);
    } catch (TimeoutException e) {
      if (!task.cancel(false)) stuck = true;
      System.err.println("The page's Java code did not return in time; its call is abandoned");
      return otherwise;
    } catch (ExecutionException e) {
      final Throwable cause = e.getCause();
      if (cause instanceof Exception) throw (Exception) cause;
      if (cause instanceof Error) throw (Error) cause;
      throw e;
    }
  }

  // Ends the player's threads: interrupted, a moment to finish, then stopped.
  private void endThreads() {
    if (threads == null || ended) return;
    ended = true;
    threads.interrupt();
    final Thread[] list = new Thread[threads.activeCount() + 16];
    final int count = threads.enumerate(list, true);
    final long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(STOP_GRACE_MS);
    for (int i = 0; i < count; ++i) {
      final long left = TimeUnit.NANOSECONDS.toMillis(deadline - System.nanoTime());
      if (left <= 0) break;
      try {
        list[i].join(left);
      } catch (InterruptedException e) {
        break;
      }
    }
    threads.stop();
  }

  // Whether the calling thread's player group holds the target group.
  private static boolean withinCallersPlayer(ThreadGroup target) {
    if (target == null) return false;
    final ThreadGroup own = Thread.currentThread().getThreadGroup();
    synchronized (PLAYER_GROUPS) {
      for (ThreadGroup group : PLAYER_GROUPS) {
        if (group.parentOf(own)) return group.parentOf(target);
      }
    }
    return false;
  }

  // The standard manager, with threads kept apart: code without the right to modify any
  // thread (page code) reaches only the threads and groups of its own player's group, and
  // threads not yet started (the system's own, made on its behalf).
  static final class PlayerSecurityManager extends SecurityManager {
    public void checkAccess(Thread t) {
      super.checkAccess(t);
      if (t.getState() != Thread.State.NEW && !withinCallersPlayer(t.getThreadGroup()))
        checkPermission(MODIFY_THREAD);
    }

    public void checkAccess(ThreadGroup g) {
      super.checkAccess(g);
      if (!withinCallersPlayer(g)) checkPermission(MODIFY_THREAD_GROUP);
    }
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
      if (standardInstalled && installed.getClass() == PlayerSecurityManager.class) return;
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
      System.setSecurityManager(new PlayerSecurityManager());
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
    try {
      return onPlayerThread(() -> startOnPlayerThread(className, magic), false);
    } catch (Exception e) {
      e.printStackTrace();
      return false;
    }
  }

  private boolean startOnPlayerThread(String className, int magic) {
    final String dotted = className.replace('/', '.');
    try {
      final Class<?> c = objectClass(dotted);
      final Object instance = construct(c);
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
    try {
      onPlayerThread(() -> {
        eventOnPlayerThread(className, method, argument);
        return null;
      }, null);
    } catch (RuntimeException e) {
      throw e;
    } catch (Exception e) {
      e.printStackTrace();
    }
  }

  private void eventOnPlayerThread(String className, String method, String argument) {
    final String dotted = className.replace('/', '.');
    final String signature = dotted + "." + method + "(Ljava.lang.String;)";
    Object instance = loaded.get(dotted);
    if (instance == null || instance instanceof Class) {
      try {
        final Class<?> c = objectClass(dotted);
        instance = construct(c);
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
    final Object target = instance;
    try {
      asPage(() -> m.invoke(target, argument));
    } catch (IllegalAccessException e) {
      System.err.println("Could not access method: " + signature);
    } catch (InvocationTargetException e) {
      System.err.println("Could not invoke the method: " + signature);
      System.err.println("Internal data state");
      System.err.println("clazz = " + dotted);
      System.err.println("tlist = " + method);
      System.err.println("alist = " + argument);
      e.getTargetException().printStackTrace();
    } catch (Exception e) {
      System.err.println("Could not invoke the method: " + signature);
      e.printStackTrace();
    }
  }

  // A class the object carries, by its dotted name; any other (the library's, the system's)
  // is not found.
  private Class<?> objectClass(String dotted) throws ClassNotFoundException {
    final Class<?> c = loader.loadClass(dotted);
    if (!loader.isObjectClass(c)) throw new ClassNotFoundException(dotted);
    return c;
  }

  // A new instance by the class's constructor without arguments, made with the page's rights.
  private Object construct(Class<?> c) throws Exception {
    final java.lang.reflect.Constructor<?> constructor = c.getDeclaredConstructor();
    return asPage(() -> constructor.newInstance());
  }

  // Runs page code with the page's permissions alone.
  private <T> T asPage(PrivilegedExceptionAction<T> action) throws Exception {
    try {
      return AccessController.doPrivileged(action, loader.pageContext());
    } catch (PrivilegedActionException e) {
      throw e.getException();
    }
  }

  public void destroy() {
    synchronized (this) {
      if (!initialized || destroyed) {
        endThreads();
        return;
      }
      destroyed = true;
    }
    System.out.println("Korvex is about to be destroyed");
    useJava = false;
    final KorvexScript ending = script;
    if (ending != null) {
      System.out.println("Notifying object");
      try {
        onPlayerThread(() -> asPage(() -> {
          ending.korvexDestroy();
          return null;
        }), null);
      } catch (Throwable t) {
        t.printStackTrace();
      }
    }
    endThreads();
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
