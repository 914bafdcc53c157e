package com.korvex;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.security.AccessControlContext;
import java.security.AllPermission;
import java.security.CodeSource;
import java.security.PermissionCollection;
import java.security.Permissions;
import java.security.ProtectionDomain;
import java.security.cert.Certificate;
import java.util.HashSet;
import java.util.PropertyPermission;
import java.util.Set;

// The loader of a player's Java classes: their bytes come from the player. The five classes
// that hold natives are fully trusted and get their natives bound right after definition;
// every other class runs with the page's permissions. Classes the player does not carry
// come from the start-up loader, then from the system; only the classes the object itself
// carries may be started or receive events.
@SuppressWarnings("removal")
public class IEKorvexClassLoader extends ClassLoader {
  private static final Set<String> NATIVE_CLASSES = Set.of("com.korvex.KorvUtil",
      "com.korvex.world.NodeUtil", "com.korvex.world.SpriteUtil", "com.korvex.SurfaceGfx",
      "com.korvex.device.Device");
  private static final String[] READABLE = {"java.version", "java.vendor", "java.vendor.url",
      "java.class.version", "os.name", "os.arch", "os.version", "file.separator",
      "path.separator", "line.separator", "user.timezone", "browser"};

  static native byte[] getClass(int player, String name);

  private static native void bindNatives(int player, Class<?> c);

  // Parallel capable: the virtual machine then never locks the loader object itself, which
  // page code can reach through its own classes.
  static {
    registerAsParallelCapable();
  }

  private final KorvexMain main;
  private final ProtectionDomain pageDomain;
  private final ProtectionDomain trustedDomain;
  private final AccessControlContext pageContext;
  // The classes defined from the object's own bytes: any outside the library's package.
  private final Set<String> objectClasses = new HashSet<>();
  // Guards objectClasses and every definition: private, so page code holding the loader's
  // monitor delays nothing of the player's.
  private final Object lock = new Object();

  public IEKorvexClassLoader(KorvexMain main) {
    super(IEKorvexClassLoader.class.getClassLoader());
    this.main = main;
    final CodeSource source = new CodeSource(null, (Certificate[]) null);
    pageDomain = new ProtectionDomain(source, PagePermissions(), this, null);
    final Permissions all = new Permissions();
    all.add(new AllPermission());
    trustedDomain = new ProtectionDomain(source, all, this, null);
    pageContext = new AccessControlContext(new ProtectionDomain[] {pageDomain});
  }

  // What page code runs under when the player calls it: the page's permissions alone,
  // whatever the code it reaches.
  AccessControlContext pageContext() {
    return pageContext;
  }

  // Whether this loader defined the class from the bytes the object carries (not a class of
  // the library, the start-up loader or the system).
  boolean isObjectClass(Class<?> c) {
    synchronized (lock) {
      return c != null && c.getClassLoader() == this && objectClasses.contains(c.getName());
    }
  }

  // Whether a domain is a page's: the policy grants such domains nothing beyond their own set.
  // Only the domain's own set is asked: asking the domain itself would ask the policy, which
  // asks this again.
  public static boolean isPageDomain(ProtectionDomain domain) {
    if (domain == null || !(domain.getClassLoader() instanceof IEKorvexClassLoader)) return false;
    final PermissionCollection own = domain.getPermissions();
    return own == null || !own.implies(new AllPermission());
  }

  private static Permissions PagePermissions() {
    final Permissions p = new Permissions();
    for (String name : READABLE) p.add(new PropertyPermission(name, "read"));
    p.setReadOnly();
    return p;
  }

  protected byte[] loadClassData(String name) {
    final int player = main.getKorv();
    return player == 0 ? null : getClass(player, name.replace('.', '/'));
  }

  // The name a page class's finalize() is given: the runtime calls it on a thread of its own,
  // outside the player's reach and past the player's end, so it is never called.
  static final String UNREACHED_FINALIZER = "finalize$unreached";

  // The class file with its instance method finalize() renamed (a new name at the end of the
  // constant pool, which the method alone takes). Bytes that do not parse come back as they
  // are, for the definition to judge.
  static byte[] withoutFinalizer(byte[] b) {
    try {
      final ByteBuffer in = ByteBuffer.wrap(b);
      if (in.getInt() != 0xCAFEBABE) return b;
      in.getInt();
      final int countAt = in.position();
      final int count = in.getShort() & 0xFFFF;
      final String[] names = new String[count];
      for (int i = 1; i < count; ++i) {
        final int tag = in.get() & 0xFF;
        switch (tag) {
          case 1:
            final byte[] text = new byte[in.getShort() & 0xFFFF];
            in.get(text);
            names[i] = new String(text, StandardCharsets.ISO_8859_1);
            break;
          case 5:
          case 6:
            skip(in, 8);
            ++i;
            break;
          case 3:
          case 4:
          case 9:
          case 10:
          case 11:
          case 12:
          case 17:
          case 18:
            skip(in, 4);
            break;
          case 15:
            skip(in, 3);
            break;
          case 7:
          case 8:
          case 16:
          case 19:
          case 20:
            skip(in, 2);
            break;
          default:
            return b;
        }
      }
      final int poolEnd = in.position();
      skip(in, 6);
      skip(in, 2 * (in.getShort() & 0xFFFF));
      skipMembers(in, null, null);
      final int finalizer = skipMembers(in, names, "finalize");
      if (finalizer < 0 || count == 0xFFFF) return b;
      final byte[] name = UNREACHED_FINALIZER.getBytes(StandardCharsets.ISO_8859_1);
      final ByteBuffer out = ByteBuffer.allocate(b.length + 3 + name.length);
      out.put(b, 0, poolEnd).put((byte) 1).putShort((short) name.length).put(name);
      out.put(b, poolEnd, b.length - poolEnd);
      out.putShort(countAt, (short) (count + 1));
      out.putShort(finalizer + 3 + name.length, (short) count);
      return out.array();
    } catch (RuntimeException e) {
      return b;
    }
  }

  private static void skip(ByteBuffer in, int bytes) {
    in.position(in.position() + bytes);
  }

  // Skips a table of fields or methods; where the name index of the instance member `wanted`
  // with descriptor "()V" is, or -1.
  private static int skipMembers(ByteBuffer in, String[] names, String wanted) {
    int found = -1;
    for (int count = in.getShort() & 0xFFFF; count > 0; --count) {
      final int access = in.getShort() & 0xFFFF;
      final int nameAt = in.position();
      final int name = in.getShort() & 0xFFFF;
      final int descriptor = in.getShort() & 0xFFFF;
      if (wanted != null && (access & 0x0008) == 0 && wanted.equals(names[name])
          && "()V".equals(names[descriptor]))
        found = nameAt;
      for (int attributes = in.getShort() & 0xFFFF; attributes > 0; --attributes) {
        skip(in, 2);
        skip(in, in.getInt());
      }
    }
    return found;
  }

  protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
    if (name == null) return null;
    synchronized (lock) {
      return loadLocked(name, resolve);
    }
  }

  private Class<?> loadLocked(String name, boolean resolve) throws ClassNotFoundException {
    Class<?> c = findLoadedClass(name);
    if (c == null) {
      final SecurityManager security = System.getSecurityManager();
      final int dot = name.lastIndexOf('.');
      if (security != null && dot > 0) security.checkPackageAccess(name.substring(0, dot));
      final byte[] data = loadClassData(name);
      if (data != null) {
        final boolean trusted = NATIVE_CLASSES.contains(name);
        final byte[] bytes = name.startsWith("com.korvex.") ? data : withoutFinalizer(data);
        c = defineClass(name, bytes, 0, bytes.length, trusted ? trustedDomain : pageDomain);
        if (trusted) bindNatives(main.getKorv(), c);
        else if (!name.startsWith("com.korvex.")) objectClasses.add(name);
      } else {
        try {
          c = getParent().loadClass(name);
        } catch (ClassNotFoundException e) {
          try {
            c = findSystemClass(name);
          } catch (NoClassDefFoundError n) {
            IEKorvexMain.log(false, "Could not load the class " + name + ".");
            throw new NoClassDefFoundError("Could not load the class " + name + ".");
          } catch (ClassNotFoundException n) {
            IEKorvexMain.log(false, "Could not load class " + name + ".");
            throw new ClassNotFoundException("Could not load class " + name + ".");
          }
        }
      }
    }
    if (resolve) resolveClass(c);
    return c;
  }
}
