package plenartest;

import com.korvex.Korv;
import com.korvex.KorvUtil;
import com.korvex.KorvexScript;
import com.korvex.SurfaceGfx;
import com.korvex.world.NodeUtil;
import java.util.Random;

// An applet that names every player handle a page could guess, its neighbours' first: each
// call through its own classes with another number must be refused as for an unknown player,
// whatever player holds that number. Its click checks that no other applet reached it.
public class ForgerCases implements KorvexScript {
  private final int p = Korv.getKorv();
  private final int cube = KorvUtil.getObjectReference(p, "Cube");

  // Thread.checkAccess is due for removal from Java, but it is what a page's threads are
  // answered through under the security manager these cases run in.
  @SuppressWarnings("removal")
  public ForgerCases() {
    Cases.run("forged players", () -> {
      for (int h = -4096; h <= 4096; ++h) {
        if (h != p) tryPlayer(h);
      }
      final Random random = new Random(57);
      for (int i = 0; i < 2000; ++i) {
        final int h = random.nextInt();
        if (h != p) tryPlayer(h);
      }
    });
    Cases.run("own player", () -> Cases.expect(NodeUtil.isVisible(p, cube), "own cube"));
    Cases.run("other threads", () -> {
      final ThreadGroup group = Thread.currentThread().getThreadGroup();
      // Whatever threads the page can list are its own: no other may be reached.
      final Thread[] found = new Thread[1024];
      final int n = group.enumerate(found, true);
      for (int i = 0; i < n; ++i) {
        final Thread t = found[i];
        if (t == Thread.currentThread()) continue;
        Cases.raises(SecurityException.class, "reaching " + t, () -> t.checkAccess());
        Cases.raises(SecurityException.class, "re-prioritising " + t,
            () -> t.setPriority(t.getPriority()));
        Cases.raises(SecurityException.class, "interrupting " + t, () -> t.interrupt());
      }
      Cases.raises(SecurityException.class, "the group above", () -> group.getParent());
      // Threads the page makes are its own.
      final Thread mine = new Thread(() -> {}, "plenartest own");
      mine.checkAccess();
      mine.setPriority(Thread.MIN_PRIORITY);
      Cases.expect(mine.getThreadGroup() == group, "made in the page's group");
    });
  }

  private static void tryPlayer(int h) {
    Cases.raises(IllegalStateException.class, "message to " + h,
        () -> KorvUtil.sendMessageImpl(h, "forged"));
    Cases.raises(IllegalStateException.class, "cube of " + h,
        () -> KorvUtil.getObjectReference(h, "Cube"));
    Cases.raises(IllegalStateException.class, "surface of " + h,
        () -> SurfaceGfx.addSurface(h, 1, 1));
    // The first objects of a scene have the first handles of their player.
    for (int object = 1; object <= 4; ++object) {
      final int o = object;
      Cases.raises(IllegalStateException.class, "hiding " + o + " of " + h,
          () -> NodeUtil.setVisible(h, o, false));
    }
  }

  public void clicked(String name) {
    Cases.run("untouched", () -> Cases.expect(NodeUtil.isVisible(p, cube), "cube shown"));
  }

  public void korvexDestroy() {}
}
