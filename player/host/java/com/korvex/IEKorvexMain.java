package com.korvex;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.PrintStream;
import java.io.PrintWriter;
import java.io.StringWriter;
import java.lang.ref.WeakReference;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadInfo;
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
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.Iterator;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.Callable;
import java.util.concurrent.CountDownLatch;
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
// long; the threads the page makes join the group, and page code can make no thread outside
// it, not even through the runtime's own factories. Page code may touch no thread or group
// outside its own.
//
// Page code must never hold up a player, its own or another: the player's classes lock only
// private objects, print through a stream of their own, and describe the page's
// throwables on the page's threads. When a player ends, its group takes no new thread and
// the reaper thread ends the group's threads (interrupted, then stopped until they are gone;
// one that outlives its stops is suspended once it holds no lock), while the player waits
// for that only so long. What an ended player's threads print is dropped.
@SuppressWarnings("removal")
public class IEKorvexMain implements KorvexMain, KorvexPlugin {
  private static final String KORV = "com.korvex.Korv";
  // How long the player waits for a call of page code (the system property
  // "plenar.javaCallLimitMs" sets another). One that takes longer is abandoned: the player
  // goes on, and the page's later calls are dropped until that one returns.
  static final long CALL_LIMIT_MS = Long.getLong("plenar.javaCallLimitMs", 5000);
  // How long an ending player's interrupted threads get before they are stopped.
  static final long STOP_GRACE_MS = 200;
  // How long an ending player waits for the reaper to see its threads gone; past it the
  // reaper goes on alone.
  static final long END_WAIT_MS = 2000;
  // The reaper's pace while threads survive, and how many stops a thread outlives before it
  // is suspended.
  static final long REAP_PERIOD_MS = 20;
  static final int STOPS_BEFORE_SUSPEND = 5;
  // How many stops a thread that holds a lock through all of them gets before it is
  // suspended with the lock.
  static final int HOLDING_STOPS = 50;
  private static final RuntimePermission MODIFY_THREAD = new RuntimePermission("modifyThread");
  private static final RuntimePermission MODIFY_THREAD_GROUP =
      new RuntimePermission("modifyThreadGroup");
  // Guards the installation of the security manager; never the class's own monitor, which
  // page code reaches by the class's name.
  private static final Object SECURITY_LOCK = new Object();
  private static boolean standardInstalled;
  private static SecurityManager standard;
  // The groups of the players, ended ones too: their stopped threads stay confined.
  private static final GroupSet PLAYER_GROUPS = new GroupSet();
  // The groups of ended players: they take no new thread, and their output is dropped.
  private static final GroupSet ENDED_GROUPS = new GroupSet();
  private static final LinkedBlockingQueue<Ending> ENDINGS = new LinkedBlockingQueue<>();
  private static boolean systemThreadsStarted;
  // Set by the engine server, which runs one player and is ended with it: there the process
  // keeps the page apart, so the player needs no thread rule, no reaper, and no security
  // manager on a runtime that has none.
  static final boolean OWN_PROCESS = Boolean.getBoolean("plenar.playerProcess");

  // Guards the player's own state; private, so that no page code can hold it.
  private final Object state = new Object();
  private ThreadGroup threads;
  private final LinkedBlockingQueue<Runnable> calls = new LinkedBlockingQueue<>();
  private volatile boolean stuck;
  private volatile boolean ended;
  private volatile Object toolkitContext;

  private int player;
  private IEKorvexClassLoader loader;
  private Map<String, Object> loaded;
  private Method resetKorv;
  private KorvexScript script;
  private boolean useJava;
  private boolean initialized;
  private boolean destroyed;

  static native void startFinished(int player, int magic, boolean ok);

  public IEKorvexMain(int player, String library, boolean byName) {
    useJava = true;
    try {
      installStandardSecurity();
    } catch (UnsupportedOperationException e) {
      // A runtime without a security manager: only a process of the player's own may run
      // page code on it.
      if (!OWN_PROCESS) {
        log(true, "This Java runtime cannot confine page code here, will ignore Java");
        useJava = false;
        return;
      }
      startSystemThreadsOnce();
    } catch (SecurityException e) {
      log(true, "Nonstandard SecurityManager installed, will ignore Java");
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

  public IEKorvexMain(int player, String library) {
    this(player, library, true);
  }

  // The player's thread for page calls: runs them in turn until the player ends. The window
  // toolkit's context it makes first holds the threads the toolkit makes for page code (image
  // fetchers, the event queue's) in the player's group.
  private void serve() {
    toolkitContext = newToolkitContext();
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
  // What the work throws is described on the player's thread and gives `otherwise`.
  private <T> T onPlayerThread(Callable<T> work, T otherwise) {
    if (threads.parentOf(Thread.currentThread().getThreadGroup()))
      return callDescribing(work, otherwise);
    if (stuck || ended) return otherwise;
    final FutureTask<T> task = new FutureTask<>(() -> callDescribing(work, otherwise));
    calls.add(task);
    try {
      return task.get(CALL_LIMIT_MS, TimeUnit.MILLISECONDS);
    } catch (TimeoutException e) {
      if (!task.cancel(false)) stuck = true;
      log(true, "The page's Java code did not return in time; its call is abandoned");
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    } catch (ExecutionException | RuntimeException e) {
      // Cancelled, or the player's thread was stopped under the call.
    }
    return otherwise;
  }

  // A context of the window toolkit for the calling thread's group; null without the toolkit.
  private static Object newToolkitContext() {
    try {
      return Class.forName("sun.awt.SunToolkit").getMethod("createNewAppContext").invoke(null);
    } catch (Exception | LinkageError e) {
      return null;
    }
  }

  // Forgets the toolkit context of an ended player's group, on a thread of its own: the
  // toolkit's table of contexts has a monitor that a suspended thread may hold. The context is
  // not disposed of: that would stop, and so resume, the group's suspended threads, and run
  // what the page left in its event queue.
  private static void forgetToolkitContext(ThreadGroup group) {
    final Thread forgetter = new Thread(() -> {
      try {
        final java.lang.reflect.Field contexts =
            Class.forName("sun.awt.AppContext").getDeclaredField("threadGroup2appContext");
        contexts.setAccessible(true);
        ((Map<?, ?>) contexts.get(null)).remove(group);
      } catch (Exception | LinkageError e) {
        // No toolkit, or not this one: nothing to forget.
      }
    }, "Korvex toolkit end");
    forgetter.setDaemon(true);
    forgetter.start();
  }

  // Describing a page's throwable may run page code (its message, its causes): only the
  // player's own threads do it.
  private static <T> T callDescribing(Callable<T> work, T otherwise) {
    try {
      return work.call();
    } catch (ThreadDeath d) {
      throw d;
    } catch (Throwable t) {
      log(true, describe(t));
      return otherwise;
    }
  }

  // --- Output ---------------------------------------------------------------------------

  // The player's own lines go straight to the process's standard error through a stream of
  // its own: the player never waits on the monitor of System.out or System.err, which page
  // code may hold.
  private static final PrintStream LOG =
      new PrintStream(new FileOutputStream(FileDescriptor.err), true);

  static void log(boolean err, String text) {
    LOG.println(text);
  }

  private static String describe(Throwable t) {
    final StringWriter text = new StringWriter();
    t.printStackTrace(new PrintWriter(text));
    return text.toString().stripTrailing();
  }

  // Whether the thread belongs to an ended player.
  private static boolean inEndedGroup(ThreadGroup group) {
    return ENDED_GROUPS.holderOf(group) != null;
  }

  // Thread groups held weakly, read without a lock: page threads read them (printing,
  // security checks) and an ended player's threads are suspended wherever they are, so a
  // lock here could be held for good by a suspended thread. Only players' own threads add.
  static final class GroupSet {
    private final Object writing = new Object();
    private volatile List<WeakReference<ThreadGroup>> groups = List.of();

    void add(ThreadGroup group) {
      synchronized (writing) {
        final List<WeakReference<ThreadGroup>> next = new ArrayList<>(groups.size() + 1);
        for (WeakReference<ThreadGroup> held : groups) {
          if (held.get() != null) next.add(held);
        }
        next.add(new WeakReference<>(group));
        groups = List.copyOf(next);
      }
    }

    // The group of the set that holds the group, or null.
    ThreadGroup holderOf(ThreadGroup group) {
      if (group == null) return null;
      for (WeakReference<ThreadGroup> held : groups) {
        final ThreadGroup g = held.get();
        if (g != null && g.parentOf(group)) return g;
      }
      return null;
    }
  }

  // The process's standard streams as page code sees them: no method locks the stream
  // object itself, so page code holding its monitor holds up no one, and what an ended
  // player's threads print is dropped. Closing flushes only: the streams are the process's.
  static final class GuardedStream extends PrintStream {
    private final PrintStream out;

    GuardedStream(PrintStream out) {
      super(out, true);
      this.out = out;
    }

    private static boolean silenced() {
      return inEndedGroup(Thread.currentThread().getThreadGroup());
    }

    public void flush() {
      out.flush();
    }

    public void close() {
      out.flush();
    }

    public boolean checkError() {
      return out.checkError();
    }

    public void write(int b) {
      if (!silenced()) out.write(b);
    }

    public void write(byte[] buffer, int offset, int length) {
      if (!silenced()) out.write(buffer, offset, length);
    }

    public void write(byte[] buffer) throws java.io.IOException {
      if (!silenced()) out.write(buffer);
    }

    public void writeBytes(byte[] buffer) {
      if (!silenced()) out.writeBytes(buffer);
    }

    public void print(boolean v) {
      if (!silenced()) out.print(v);
    }

    public void print(char v) {
      if (!silenced()) out.print(v);
    }

    public void print(int v) {
      if (!silenced()) out.print(v);
    }

    public void print(long v) {
      if (!silenced()) out.print(v);
    }

    public void print(float v) {
      if (!silenced()) out.print(v);
    }

    public void print(double v) {
      if (!silenced()) out.print(v);
    }

    public void print(char[] v) {
      if (!silenced()) out.print(v);
    }

    public void print(String v) {
      if (!silenced()) out.print(v);
    }

    public void print(Object v) {
      if (!silenced()) out.print(String.valueOf(v));
    }

    public void println() {
      if (!silenced()) out.println();
    }

    public void println(boolean v) {
      if (!silenced()) out.println(v);
    }

    public void println(char v) {
      if (!silenced()) out.println(v);
    }

    public void println(int v) {
      if (!silenced()) out.println(v);
    }

    public void println(long v) {
      if (!silenced()) out.println(v);
    }

    public void println(float v) {
      if (!silenced()) out.println(v);
    }

    public void println(double v) {
      if (!silenced()) out.println(v);
    }

    public void println(char[] v) {
      if (!silenced()) out.println(v);
    }

    public void println(String v) {
      if (!silenced()) out.println(v);
    }

    public void println(Object v) {
      if (!silenced()) out.println(String.valueOf(v));
    }

    public PrintStream printf(String format, Object... args) {
      return format(format, args);
    }

    public PrintStream printf(Locale locale, String format, Object... args) {
      return format(locale, format, args);
    }

    public PrintStream format(String format, Object... args) {
      if (!silenced()) out.print(String.format(format, args));
      return this;
    }

    public PrintStream format(Locale locale, String format, Object... args) {
      if (!silenced()) out.print(String.format(locale, format, args));
      return this;
    }

    public PrintStream append(CharSequence text) {
      print(String.valueOf(text));
      return this;
    }

    public PrintStream append(CharSequence text, int start, int end) {
      print(String.valueOf(text == null ? "null" : text).substring(start, end));
      return this;
    }

    public PrintStream append(char c) {
      print(c);
      return this;
    }
  }

  // --- Ending a player's threads ----------------------------------------------------------

  // An ended player's group as the reaper works on it.
  private static final class Ending {
    final ThreadGroup group;
    final IEKorvexMain main;
    final CountDownLatch gone = new CountDownLatch(1);
    // Threads suspended for good: they outlived their stops.
    final Set<Thread> suspended = new HashSet<>();
    final long graceEnd = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(STOP_GRACE_MS);
    int rounds;
    int stops;

    Ending(IEKorvexMain main) {
      this.main = main;
      this.group = main.threads;
    }

    // One round over the process's threads; true once none of the group's runs.
    boolean round(Set<Thread> all) {
      final List<Thread> live = new ArrayList<>();
      for (Thread t : all) {
        if (t.isAlive() && !suspended.contains(t) && group.parentOf(t.getThreadGroup()))
          live.add(t);
      }
      if (live.isEmpty()) {
        gone.countDown();
        if (main.toolkitContext != null) forgetToolkitContext(group);
        return true;
      }
      // Threads are reached one by one: the group's own methods lock the group, which page
      // code can hold.
      if (rounds++ == 0) {
        for (Thread t : live) t.interrupt();
        return false;
      }
      if (System.nanoTime() - graceEnd < 0) return false;
      ++stops;
      for (Thread t : live) {
        if (stops > STOPS_BEFORE_SUSPEND && suspendForGood(t)) continue;
        t.stop();
      }
      return false;
    }

    // Suspends a thread that holds no lock and initialises no class of the runtime; one that
    // does is let go again, to be stopped once more. A thread that holds a lock through every
    // try holds it for good anyway: it is suspended with it, unless it initialises a class of
    // the runtime, whose initialisation every other thread would wait for.
    private boolean suspendForGood(Thread t) {
      try {
        t.suspend();
      } catch (UnsupportedOperationException e) {
        return false;
      }
      final ThreadInfo[] info =
          ManagementFactory.getThreadMXBean().getThreadInfo(new long[] {t.getId()}, true, true);
      boolean free = true;
      if (info.length > 0 && info[0] != null) {
        free = stops > HOLDING_STOPS
            || (info[0].getLockedMonitors().length == 0
                && info[0].getLockedSynchronizers().length == 0);
        for (StackTraceElement frame : info[0].getStackTrace()) {
          if ("<clinit>".equals(frame.getMethodName()) && frame.getModuleName() != null)
            free = false;
        }
      }
      if (free) {
        suspended.add(t);
        return true;
      }
      t.resume();
      return false;
    }
  }

  // The reaper: ends the groups of ended players, all of them in each round.
  private static void reap() {
    final List<Ending> active = new ArrayList<>();
    for (;;) {
      try {
        if (active.isEmpty()) active.add(ENDINGS.take());
        ENDINGS.drainTo(active);
        final Set<Thread> all = Thread.getAllStackTraces().keySet();
        for (Iterator<Ending> it = active.iterator(); it.hasNext();) {
          if (it.next().round(all)) it.remove();
        }
        if (!active.isEmpty()) Thread.sleep(REAP_PERIOD_MS);
      } catch (Throwable t) {
        // The reaper outlives whatever a round met.
      }
    }
  }

  // Ends the player's threads: its group takes no new thread, the reaper ends those it has,
  // and the player waits for that so long.
  private void endThreads() {
    if (threads == null || ended) return;
    ended = true;
    ENDED_GROUPS.add(threads);
    // The engine server's process ends with its player, and its threads with it.
    if (OWN_PROCESS) return;
    final Ending ending = new Ending(this);
    ENDINGS.add(ending);
    try {
      ending.gone.await(END_WAIT_MS, TimeUnit.MILLISECONDS);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }

  // --- Security ---------------------------------------------------------------------------

  // The player group that holds the group, or null.
  private static ThreadGroup playerGroupOf(ThreadGroup group) {
    return PLAYER_GROUPS.holderOf(group);
  }

  // Whether the calling thread's player group holds the target group.
  private static boolean withinCallersPlayer(ThreadGroup target) {
    if (target == null) return false;
    final ThreadGroup own = playerGroupOf(Thread.currentThread().getThreadGroup());
    return own != null && own.parentOf(target);
  }

  // The standard manager, with threads kept apart: code without the right to modify any
  // thread (page code) reaches only the threads and groups of its own player's group, and
  // threads not yet started (the system's own, made on its behalf). A player's thread makes
  // threads in its player's group only, whatever code makes them (the runtime's factories
  // too), and an ended player's group takes none.
  static final class PlayerSecurityManager extends SecurityManager {
    public void checkAccess(Thread t) {
      super.checkAccess(t);
      if (t.getState() != Thread.State.NEW && !withinCallersPlayer(t.getThreadGroup()))
        checkPermission(MODIFY_THREAD);
    }

    public void checkAccess(ThreadGroup g) {
      final ThreadGroup own = playerGroupOf(Thread.currentThread().getThreadGroup());
      final boolean ended = inEndedGroup(g);
      if ((ended || (own != null && !own.parentOf(g))) && makesThread())
        throw new SecurityException(ended ? "The player of this group has ended"
            : "A player's thread makes no thread outside its player");
      super.checkAccess(g);
      if (own == null || !own.parentOf(g)) checkPermission(MODIFY_THREAD_GROUP);
    }
  }

  private static final StackWalker WALKER = StackWalker.getInstance();

  // Whether the group is asked for a new thread or group. The runtime's finaliser may make
  // its helper anywhere: it runs no page code, whose finalisers are never called.
  private static boolean makesThread() {
    return WALKER.walk(frames -> {
      boolean making = false;
      for (Iterator<StackWalker.StackFrame> it = frames.iterator(); it.hasNext();) {
        final StackWalker.StackFrame frame = it.next();
        final String type = frame.getClassName();
        if (type.equals("java.lang.ref.Finalizer")) return false;
        if ((type.equals("java.lang.Thread") || type.equals("java.lang.ThreadGroup"))
            && frame.getMethodName().equals("<init>"))
          making = true;
      }
      return making;
    });
  }

  // Everything is granted to all but page classes, which keep their own set; then the
  // standard manager guards them. Someone else's manager is refused: page code never runs
  // unguarded.
  private static void installStandardSecurity() {
    synchronized (SECURITY_LOCK) {
      final SecurityManager installed = System.getSecurityManager();
      if (installed != null) {
        if (standardInstalled && installed == standard) return;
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
          if (IEKorvexClassLoader.isPageDomain(domain))
            return domain.getPermissions().implies(permission);
          return true;
        }
      });
      // Alone in its process a player keeps only the page's permissions: the runtime's own
      // threads (Java2D's disposer, the font set-up) are made as they would be anywhere.
      final SecurityManager manager =
          OWN_PROCESS ? new SecurityManager() : new PlayerSecurityManager();
      try {
        System.setSecurityManager(manager);
      } catch (UnsupportedOperationException | SecurityException e) {
        Policy.setPolicy(previous);
        throw e;
      }
      standard = manager;
      standardInstalled = true;
      startSystemThreadsOnce();
    }
  }

  private static void startSystemThreadsOnce() {
    synchronized (SECURITY_LOCK) {
      if (!systemThreadsStarted) startSystemThreads();
      systemThreadsStarted = true;
    }
  }

  // What every player shares, made once, by the first player's caller, never by page code:
  // the guarded standard streams, the reaper, and the runtime's shared cleaner, which page
  // code would otherwise make on a thread of its own.
  private static void startSystemThreads() {
    final PrintStream out = System.out;
    final PrintStream err = System.err;
    System.setOut(new GuardedStream(out));
    System.setErr(out == err ? System.out : new GuardedStream(err));
    // A thread's uncaught throwable is told without locking the stream, whose monitor page
    // code may hold; it is described on the thread it ended.
    Thread.setDefaultUncaughtExceptionHandler((t, e) -> {
      if (!(e instanceof ThreadDeath))
        System.err.println("Exception in thread \"" + t.getName() + "\" " + describe(e));
    });
    new java.util.zip.Inflater().end();
    if (OWN_PROCESS) return;
    final Thread reaper = new Thread(IEKorvexMain::reap, "Korvex player reaper");
    reaper.setDaemon(true);
    reaper.start();
    // The reaper's own classes, loaded now: it may not wait on a class that a thread it
    // suspends was loading.
    ManagementFactory.getThreadMXBean().getThreadInfo(
        new long[] {Thread.currentThread().getId()}, true, true);
  }

  // --- The player's calls -----------------------------------------------------------------

  public boolean javaEnabled() {
    return useJava;
  }

  public int getKorv() {
    return player;
  }

  public void init() {
    synchronized (state) {
      if (initialized) return;
      log(false, "Korvex is about to be initialized");
      loaded = new HashMap<>();
      useJava = loader != null;
      if (useJava) {
        log(false, "Creating and notifying object");
        try {
          final Class<?> korv = loader.loadClass(KORV);
          loaded.put(KORV, korv);
          korv.getMethod("setKorv", int.class).invoke(null, player);
          resetKorv = korv.getMethod("resetKorv", int.class);
        } catch (Exception | LinkageError e) {
          log(false, "Error when loading com.korvex.Korv");
          log(true, describe(e));
          useJava = false;
        }
      }
      log(false, useJava ? "Korvex initialized" : "Korvex failed to initialize Java");
      initialized = true;
    }
  }

  public boolean start(String className) {
    return start(className, 0);
  }

  public boolean start(String className, int magic) {
    if (!useJava) return false;
    return onPlayerThread(() -> startOnPlayerThread(className, magic), false);
  }

  private boolean startOnPlayerThread(String className, int magic) {
    final String dotted = className.replace('/', '.');
    try {
      final Class<?> c = objectClass(dotted);
      final Object instance = construct(c);
      if (!(instance instanceof KorvexScript)) {
        log(true, "The Java startup class \"" + className
            + "\" does not implement the interface com.korvex.KorvexScript");
        return false;
      }
      script = (KorvexScript) instance;
      loaded.put(dotted, instance);
      startFinished(player, magic, true);
      return true;
    } catch (ClassNotFoundException | NoClassDefFoundError e) {
      log(true, "Could not find the Java startup class \"" + className
          + "\", is it added in the Korvex Designer?");
      log(true, describe(e));
    } catch (IllegalAccessException e) {
      log(true, "The Java startup class \"" + className
          + "\" is not accessible, is it added in the Korvex Designer?");
      log(true, describe(e));
    } catch (InstantiationException | NoSuchMethodException e) {
      log(true, "Could not instantiate Java startup class \"" + className + "\"");
      log(true, describe(e));
    } catch (SecurityException e) {
      log(true,
          "Security violation occured while loading Java startup class \"" + className + "\"");
      log(true, describe(e));
    } catch (ThreadDeath e) {
      throw e;
    } catch (Throwable e) {
      log(true, "An exception occured while loading the Java startup class \"" + className + "\"");
      log(true, describe(e));
    }
    return false;
  }

  public void event(String className, String method, String argument) {
    if (!useJava) return;
    onPlayerThread(() -> {
      eventOnPlayerThread(className, method, argument);
      return null;
    }, null);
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
        log(true, "Could not find the class " + dotted + ", when trying to load it");
        throw new RuntimeException("Class or Instance of " + dotted + " not found");
      } catch (Exception | LinkageError e) {
        log(true, "Error when loading class.method " + signature);
        throw new RuntimeException("Class or Instance of " + dotted + " not found");
      }
    }
    final Method m;
    try {
      m = instance.getClass().getMethod(method, String.class);
    } catch (NoSuchMethodException e) {
      log(true, "No such Method: " + signature);
      return;
    }
    final Object target = instance;
    try {
      asPage(() -> m.invoke(target, argument));
    } catch (IllegalAccessException e) {
      log(true, "Could not access method: " + signature);
    } catch (InvocationTargetException e) {
      log(true, "Could not invoke the method: " + signature + "\nInternal data state\nclazz = "
          + dotted + "\ntlist = " + method + "\nalist = " + argument + "\n"
          + describe(e.getTargetException()));
    } catch (Exception e) {
      log(true, "Could not invoke the method: " + signature + "\n" + describe(e));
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

  // Ends the script and the player's threads. Waits for page code only so long: for the
  // script's end as for any call, for its threads as endThreads does.
  public void destroy() {
    final boolean first;
    final KorvexScript ending;
    synchronized (state) {
      first = initialized && !destroyed;
      destroyed |= first;
      ending = first ? script : null;
      useJava = false;
    }
    if (first) log(false, "Korvex is about to be destroyed");
    if (ending != null) {
      log(false, "Notifying object");
      onPlayerThread(() -> asPage(() -> {
        ending.korvexDestroy();
        return null;
      }), null);
    }
    endThreads();
    final Method reset;
    final int handle;
    synchronized (state) {
      reset = resetKorv;
      handle = player;
      player = 0;
      script = null;
      loader = null;
      resetKorv = null;
    }
    if (reset != null) {
      try {
        reset.invoke(null, handle);
      } catch (Exception e) {
        log(true, describe(e));
      }
    }
    if (first) log(false, "Korvex finalized");
  }
}
