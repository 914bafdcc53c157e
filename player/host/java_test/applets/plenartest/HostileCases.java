package plenartest;

import com.korvex.Korv;
import com.korvex.KorvUtil;
import com.korvex.KorvexScript;
import com.korvex.SurfaceGfx;
import com.korvex.device.Device;
import com.korvex.device.MouseData;
import com.korvex.math.Matrix4x4;
import com.korvex.math.Vector2;
import com.korvex.math.Vector3;
import com.korvex.world.MaterialData;
import com.korvex.world.NodeUtil;
import com.korvex.world.RGB;
import java.io.FileInputStream;
import java.util.Random;

// A page applet that misuses everything it can reach: made-up and mistyped handles, stale
// ones, missing and ragged arguments, huge and short arrays, and what page code may not do.
// Each misuse must end in its documented exception or do nothing. Last it stops the
// player's frames and never resumes them: the player must still close.
@SuppressWarnings("removal")
public class HostileCases implements KorvexScript {
  public HostileCases() {
    final int p = Korv.getKorv();
    final int cube = KorvUtil.getObjectReference(p, "Cube");
    final int crate = KorvUtil.getTextureReference(p, "crate");
    final int tip = NodeUtil.getTooltip(p, "Crate tip");
    final int spin = KorvUtil.getEventReference(p, "Spin");
    final int surface = SurfaceGfx.addSurface(p, 4, 4);
    final int context = SurfaceGfx.getGraphics(p, surface);

    Cases.run("random handles", () -> {
      final Random random = new Random(35);
      for (int i = 0; i < 2000; ++i) {
        final int h = random.nextInt();
        // Handles are numbered from 1 in a player: keep clear of the ones it gave out.
        if (h > -4096 && h < 4096) continue;
        Cases.raises(IllegalArgumentException.class, "object " + h, () -> NodeUtil.getName(p, h));
        Cases.raises(IllegalArgumentException.class, "property " + h,
            () -> KorvUtil.getPropertyType(p, h));
        Cases.raises(IllegalArgumentException.class, "event " + h, () -> KorvUtil.isActive(p, h));
        Cases.raises(IllegalArgumentException.class, "texture " + h,
            () -> KorvUtil.getTexture(p, h));
        Cases.raises(IllegalArgumentException.class, "world " + h,
            () -> KorvUtil.unloadWorld(p, h));
        Cases.raises(IllegalArgumentException.class, "tooltip " + h,
            () -> NodeUtil.isTTActive(p, h));
        Cases.raises(IllegalArgumentException.class, "surface " + h,
            () -> SurfaceGfx.getContent(p, h));
        Cases.raises(IllegalArgumentException.class, "context " + h,
            () -> SurfaceGfx.drawLine(p, h, 0, 0, 1, 1));
        Cases.raises(IllegalArgumentException.class, "device " + h,
            () -> Device.getMouseData(p, h, new MouseData()));
        Cases.raises(IllegalStateException.class, "player " + h,
            () -> NodeUtil.getFirstNode(h));
      }
    });

    Cases.run("handles of other kinds", () -> {
      final int[] handles = {cube, crate, tip, spin, surface, context};
      for (int h : handles) {
        if (h != cube) {
          Cases.raises(IllegalArgumentException.class, "as object " + h,
              () -> NodeUtil.setVisible(p, h, false));
        }
        if (h != crate) {
          Cases.raises(IllegalArgumentException.class, "as texture " + h,
              () -> KorvUtil.setTexture(p, h, new int[4]));
        }
        if (h != tip) {
          Cases.raises(IllegalArgumentException.class, "as tooltip " + h,
              () -> NodeUtil.setTTActive(p, h, true));
        }
        if (h != spin) {
          Cases.raises(IllegalArgumentException.class, "as event " + h,
              () -> KorvUtil.trigger(p, h, true));
        }
        if (h != surface) {
          Cases.raises(IllegalArgumentException.class, "as surface " + h,
              () -> SurfaceGfx.delSurface(p, h));
        }
        if (h != context) {
          Cases.raises(IllegalArgumentException.class, "as context " + h,
              () -> SurfaceGfx.fillRect(p, h, 0, 0, 1, 1));
        }
      }
      Cases.expect(NodeUtil.isVisible(p, cube), "nothing changed");
    });

    Cases.run("stale handles", () -> {
      final int world = KorvUtil.loadWorld(p, "annex.kvx", "Annex", null, 0, null);
      KorvUtil.unloadWorld(p, world);
      Cases.raises(IllegalArgumentException.class, "an unloaded world",
          () -> KorvUtil.setWorldVisible(p, world, true));
      final int s = SurfaceGfx.addSurface(p, 2, 2);
      final int g = SurfaceGfx.getGraphics(p, s);
      SurfaceGfx.delSurface(p, s);
      Cases.raises(IllegalArgumentException.class, "a deleted surface's context",
          () -> SurfaceGfx.drawString(p, g, "x", 0, 0));
      final int mouse = Device.getMouseDeviceReference(p);
      Device.delMouseDeviceReference(p, mouse);
      Cases.raises(IllegalArgumentException.class, "a deleted device",
          () -> Device.delMouseDeviceReference(p, mouse));
    });

    Cases.run("missing and ragged arguments", () -> {
      Cases.raises(IllegalArgumentException.class, "null vector",
          () -> NodeUtil.setNodePosition(p, cube, null, (short) 0));
      Cases.raises(IllegalArgumentException.class, "null matrix",
          () -> NodeUtil.nodeToWorld(p, cube, null));
      final Matrix4x4 ragged = new Matrix4x4();
      ragged.m = new float[][] {{1, 0, 0, 0}, {0, 1, 0}, null, {0, 0, 0, 1}};
      Cases.raises(IllegalArgumentException.class, "ragged matrix",
          () -> NodeUtil.setNodeTransform(p, cube, ragged, (short) 0));
      final Matrix4x4 wide = new Matrix4x4();
      wide.m = new float[5][5];
      Cases.raises(IllegalArgumentException.class, "5 x 5 matrix",
          () -> NodeUtil.worldToNode(p, cube, wide));
      final Matrix4x4 hollow = new Matrix4x4();
      hollow.m = null;
      Cases.raises(IllegalArgumentException.class, "no rows",
          () -> NodeUtil.setNodeOrientation(p, cube, hollow, (short) 0));
      final MaterialData data = new MaterialData();
      data.ambient = null;
      Cases.raises(IllegalArgumentException.class, "material without a colour",
          () -> NodeUtil.setMaterialAt(p, cube, 0, data, false, false, (byte) 0));
      Cases.raises(IllegalArgumentException.class, "null colour",
          () -> NodeUtil.replaceTextureColor(p, cube, new RGB(), null, false, 0));
      Cases.raises(IllegalArgumentException.class, "null position",
          () -> NodeUtil.getTTFixedPos(p, tip, null));
      Cases.raises(IllegalArgumentException.class, "null text",
          () -> KorvUtil.sendMessageImpl(p, null));
      Cases.raises(IllegalArgumentException.class, "null file",
          () -> KorvUtil.loadWorld(p, null, null, null, 0, null));
      Cases.raises(IllegalArgumentException.class, "null font",
          () -> SurfaceGfx.setFont(p, context, null, 0, 12));
      // Odd but harmless values change nothing or are clipped.
      NodeUtil.setTTFixedPos(p, tip, new Vector2(Float.NaN, Float.POSITIVE_INFINITY));
      NodeUtil.getNodePosition(p, cube, new Vector3(), Short.MIN_VALUE);
      KorvUtil.rotate(p, cube, Integer.MIN_VALUE, Float.NaN, Double.NaN, false, 0);
      KorvUtil.translate(p, cube, 0, 0, 0, Double.POSITIVE_INFINITY, false, 0);
      KorvUtil.stopTranslation(p, cube);
      Cases.equal(0, KorvUtil.worldToWindowX(p, Float.NaN, 0, 0) + 1, "not projectable");
      SurfaceGfx.fillRect(p, context, Integer.MIN_VALUE, Integer.MIN_VALUE, Integer.MAX_VALUE,
          Integer.MAX_VALUE);
      SurfaceGfx.fillRect(p, context, Integer.MIN_VALUE / 2, -5, Integer.MAX_VALUE, 1 << 30);
      SurfaceGfx.drawLine(p, context, Integer.MAX_VALUE, 0, Integer.MIN_VALUE, 3);
      SurfaceGfx.setFont(p, context, "Sans", -1, Integer.MAX_VALUE);
      SurfaceGfx.drawString(p, context, "\0\uD800 text", -5, 1 << 30);
      Cases.equal(null, NodeUtil.getMaterialName(p, Integer.MAX_VALUE), "far past the pool");
      Cases.equal(0, NodeUtil.getChildAt(p, cube, Integer.MAX_VALUE), "far past the children");
    });

    Cases.run("huge and short arrays", () -> {
      final int[] pixels = KorvUtil.getTexture(p, crate);
      KorvUtil.setTexture(p, crate, new int[8 << 20]);
      KorvUtil.setTexture(p, crate, new int[0]);
      KorvUtil.setTexture(p, crate, pixels);
      Cases.raises(IllegalArgumentException.class, "short content",
          () -> SurfaceGfx.setContent(p, surface, 4, 4, new int[15]));
      // The sizes passed along are not the surface's: its own count.
      Cases.expect(SurfaceGfx.setContent(p, surface, 4096, 4096, new int[16]), "sizes ignored");
      Cases.raises(IllegalArgumentException.class, "a count past the points",
          () -> SurfaceGfx.drawPolyline(p, context, new int[3], new int[3], Integer.MAX_VALUE));
      SurfaceGfx.drawPolyline(p, context, new int[3], new int[3], Integer.MIN_VALUE);
      Cases.raises(IllegalArgumentException.class, "a side past 4096",
          () -> SurfaceGfx.addSurface(p, 1, Integer.MAX_VALUE));
      Cases.raises(IllegalArgumentException.class, "a negative side",
          () -> SurfaceGfx.addSurface(p, -4, 4));
      final int big = SurfaceGfx.addSurface(p, 4096, 4096);
      SurfaceGfx.delSurface(p, big);
      final StringBuilder text = new StringBuilder();
      while (text.length() <= 1 << 20) text.append("0123456789abcdef");
      Cases.raises(IllegalArgumentException.class, "a text over 1 MiB",
          () -> KorvUtil.sendMessageImpl(p, text.toString()));
    });

    Cases.run("guarded", () -> {
      Cases.equal("com.korvex.IEKorvexMain$PlayerSecurityManager",
          System.getSecurityManager().getClass().getName(), "the player's manager");
      Cases.raises(SecurityException.class, "exit", () -> System.exit(3));
      Cases.raises(SecurityException.class, "halt", () -> Runtime.getRuntime().halt(3));
      Cases.raises(SecurityException.class, "file reads",
          () -> new FileInputStream("/etc/hostname").close());
      Cases.raises(SecurityException.class, "commands",
          () -> Runtime.getRuntime().exec(new String[] {"/bin/true"}));
      Cases.raises(SecurityException.class, "another manager",
          () -> System.setSecurityManager(new SecurityManager()));
      Cases.raises(SecurityException.class, "windows without a warning banner",
          () -> System.getSecurityManager().checkPermission(
              new java.awt.AWTPermission("showWindowWithoutWarningBanner")));
    });

    KorvUtil.stopBlitting(p);
    KorvUtil.stopBlitting(p);
  }

  public void clicked(String name) {
    Korv.sendMessageToHost("clicked while the frames were stopped");
  }

  public void korvexDestroy() {}
}
