package plenartest;

import com.korvex.Korv;
import com.korvex.KorvUtil;
import com.korvex.KorvexScript;
import com.korvex.SurfaceGfx;
import java.util.Arrays;

// The surface graphics natives: surfaces, their contexts and drawing, and the copies
// between a surface and the cube's 64 x 64 texture "crate".
public class SurfaceCases implements KorvexScript {
  private static final int BLACK = 0xFF000000;

  public SurfaceCases() {
    final int p = Korv.getKorv();
    final int cube = KorvUtil.getObjectReference(p, "Cube");
    final int crate = KorvUtil.getTextureReference(p, "crate");

    Cases.run("surfaces", () -> {
      final int s = SurfaceGfx.addSurface(p, 8, 4);
      Cases.expect(s > 0, "a surface");
      final int[] pixels = new int[32];
      for (int i = 0; i < pixels.length; ++i) pixels[i] = 0xFF000000 | i;
      Cases.expect(SurfaceGfx.setContent(p, s, 8, 4, pixels), "content set");
      Cases.expect(Arrays.equals(pixels, SurfaceGfx.getContent(p, s)), "content read back");
      Cases.raises(IllegalArgumentException.class, "short content",
          () -> SurfaceGfx.setContent(p, s, 8, 4, new int[31]));
      Cases.raises(IllegalArgumentException.class, "a side of 0",
          () -> SurfaceGfx.addSurface(p, 0, 4));
      Cases.raises(IllegalArgumentException.class, "a side past 4096",
          () -> SurfaceGfx.addSurface(p, 4097, 1));
      Cases.raises(IllegalArgumentException.class, "an object is no surface",
          () -> SurfaceGfx.getContent(p, cube));
      SurfaceGfx.delSurface(p, s);
      Cases.raises(IllegalArgumentException.class, "a deleted surface",
          () -> SurfaceGfx.getContent(p, s));
    });

    Cases.run("drawing", () -> {
      final int s = SurfaceGfx.addSurface(p, 16, 16);
      SurfaceGfx.setContent(p, s, 16, 16, filled(256, BLACK));
      final int g = SurfaceGfx.getGraphics(p, s);
      Cases.expect(g > 0, "a context");
      SurfaceGfx.setColor(p, g, 255, 0, 0);
      SurfaceGfx.fillRect(p, g, 2, 2, 4, 4);
      int[] c = SurfaceGfx.getContent(p, s);
      Cases.equal(0xFF0000, c[2 * 16 + 2] & 0xFFFFFF, "filled");
      Cases.equal(0, c[6 * 16 + 6] & 0xFFFFFF, "only the rectangle");
      SurfaceGfx.setColor(p, g, 0, 255, 0);
      SurfaceGfx.drawLine(p, g, 0, 10, 15, 10);
      Cases.equal(0x00FF00, SurfaceGfx.getContent(p, s)[10 * 16 + 8] & 0xFFFFFF, "a line");
      SurfaceGfx.drawRect(p, g, 8, 0, 4, 4);
      SurfaceGfx.drawPolyline(p, g, new int[] {0, 5, 5}, new int[] {14, 14, 12}, 3);
      Cases.raises(IllegalArgumentException.class, "a count past the arrays",
          () -> SurfaceGfx.drawPolyline(p, g, new int[] {0, 1}, new int[] {0, 1, 2}, 3));
      Cases.raises(IllegalArgumentException.class, "null points",
          () -> SurfaceGfx.drawPolyline(p, g, null, new int[] {0, 1}, 2));
      SurfaceGfx.setFont(p, g, "Sans", 2, 10);
      SurfaceGfx.drawString(p, g, "Hi", 1, 1);
      Cases.raises(IllegalArgumentException.class, "null text",
          () -> SurfaceGfx.drawString(p, g, null, 1, 1));
      Cases.raises(IllegalArgumentException.class, "null face",
          () -> SurfaceGfx.setFont(p, g, null, 0, 10));

      // Clipped to a 2 x 2 corner, a fill changes nothing outside it.
      SurfaceGfx.setClip(p, g, 0, 0, 16, 16);
      SurfaceGfx.clipRect(p, g, 14, 14, 8, 8);
      SurfaceGfx.setColor(p, g, 0, 0, 255);
      SurfaceGfx.fillRect(p, g, 0, 0, 16, 16);
      c = SurfaceGfx.getContent(p, s);
      Cases.equal(0x0000FF, c[15 * 16 + 15] & 0xFFFFFF, "inside the clip");
      Cases.equal(0xFF0000, c[2 * 16 + 2] & 0xFFFFFF, "outside it");

      final int other = SurfaceGfx.addSurface(p, 2, 2);
      SurfaceGfx.setContent(p, other, 2, 2, filled(4, 0xFFFFFFFF));
      SurfaceGfx.setClip(p, g, 0, 0, 16, 16);
      SurfaceGfx.drawImage(p, g, other, 4, 12);
      Cases.equal(0xFFFFFF, SurfaceGfx.getContent(p, s)[12 * 16 + 4] & 0xFFFFFF, "an image");
      Cases.equal(1, SurfaceGfx.delGraphics(p, g), "context deleted");
      Cases.raises(IllegalArgumentException.class, "a deleted context",
          () -> SurfaceGfx.setColor(p, g, 1, 2, 3));
      final int g2 = SurfaceGfx.getGraphics(p, other);
      SurfaceGfx.delSurface(p, other);
      Cases.raises(IllegalArgumentException.class, "the context of a deleted surface",
          () -> SurfaceGfx.fillRect(p, g2, 0, 0, 1, 1));
      SurfaceGfx.delSurface(p, s);
    });

    Cases.run("texture copies", () -> {
      final int s = SurfaceGfx.addSurface(p, 4, 4);
      SurfaceGfx.setContent(p, s, 4, 4, filled(16, 0xFF123456));
      KorvUtil.setTextureSurface(p, crate, s, 0, 0, 4, 4, false, false, (byte) 1);
      int[] t = KorvUtil.getTexture(p, crate);
      Cases.equal(0x123456, t[0] & 0xFFFFFF, "the surface in the texture");
      Cases.equal(0x123456, t[3 * 64 + 3] & 0xFFFFFF, "its last pixel");
      Cases.equal(0xE0A040, t[4] & 0xFFFFFF, "the texture beyond it kept");
      final int big = SurfaceGfx.addSurface(p, 70, 2);
      KorvUtil.setSurfaceTexture(p, big, crate, 0, 0, 0, 0, false, false);
      Cases.equal(0x123456, SurfaceGfx.getContent(p, big)[0] & 0xFFFFFF, "the texture back");
      Cases.equal(0xE0A040, SurfaceGfx.getContent(p, big)[4] & 0xFFFFFF, "the checker");
      Cases.raises(IllegalArgumentException.class, "an object is no surface",
          () -> KorvUtil.setTextureSurface(p, crate, cube, 0, 0, 4, 4, false, false, (byte) 0));
      Cases.raises(IllegalArgumentException.class, "an object is no texture",
          () -> KorvUtil.setSurfaceTexture(p, s, cube, 0, 0, 0, 0, false, false));
      SurfaceGfx.delSurface(p, s);
      SurfaceGfx.delSurface(p, big);
    });
  }

  private static int[] filled(int n, int value) {
    final int[] a = new int[n];
    Arrays.fill(a, value);
    return a;
  }

  public void korvexDestroy() {}
}
