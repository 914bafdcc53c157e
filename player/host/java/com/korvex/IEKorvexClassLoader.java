package com.korvex;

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

  private final KorvexMain main;
  private final ProtectionDomain pageDomain;
  private final ProtectionDomain trustedDomain;
  private final AccessControlContext pageContext;
  // The classes defined from the object's own bytes: any outside the library's package.
  private final Set<String> objectClasses = new HashSet<>();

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
  synchronized boolean isObjectClass(Class<?> c) {
    return c != null && c.getClassLoader() == this && objectClasses.contains(c.getName());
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

  protected synchronized Class<?> loadClass(String name, boolean resolve)
      throws ClassNotFoundException {
    if (name == null) return null;
    Class<?> c = findLoadedClass(name);
    if (c == null) {
      final SecurityManager security = System.getSecurityManager();
      final int dot = name.lastIndexOf('.');
      if (security != null && dot > 0) security.checkPackageAccess(name.substring(0, dot));
      final byte[] data = loadClassData(name);
      if (data != null) {
        final boolean trusted = NATIVE_CLASSES.contains(name);
        c = defineClass(name, data, 0, data.length, trusted ? trustedDomain : pageDomain);
        if (trusted) bindNatives(main.getKorv(), c);
        else if (!name.startsWith("com.korvex.")) objectClasses.add(name);
      } else {
        try {
          c = getParent().loadClass(name);
        } catch (ClassNotFoundException e) {
          try {
            c = findSystemClass(name);
          } catch (NoClassDefFoundError n) {
            System.out.println("Could not load the class " + name + ".");
            throw new NoClassDefFoundError("Could not load the class " + name + ".");
          } catch (ClassNotFoundException n) {
            System.out.println("Could not load class " + name + ".");
            throw new ClassNotFoundException("Could not load class " + name + ".");
          }
        }
      }
    }
    if (resolve) resolveClass(c);
    return c;
  }
}
