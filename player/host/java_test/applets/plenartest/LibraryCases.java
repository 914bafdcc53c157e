package plenartest;

import com.korvex.Korv;
import com.korvex.KorvUtil;
import com.korvex.KorvexScript;
import com.korvex.SurfaceGfx;
import com.korvex.TextureImage;
import com.korvex.device.MouseDevice;
import com.korvex.world.KorvObject;
import com.korvex.world.NameNotFoundException;
import com.korvex.world.Texture;
import java.awt.Dimension;
import java.awt.Point;
import java.util.Arrays;

// The class library over the natives: the player a Korv class is bound to, and its static
// facade next to the natives it fills the player in for.
public class LibraryCases implements KorvexScript {
  public LibraryCases() {
    final int p = Korv.getKorv();

    Cases.run("setKorv twice", () -> {
      Cases.expect(p != 0, "bound at the start");
      Korv.setKorv(p);
      Cases.raises(IllegalStateException.class, "another player",
          () -> Korv.setKorv(p + 1));
      Cases.equal(p, Korv.getKorv(), "still this player");
      Cases.expect(Korv.isLoaded(), "loaded");
    });

    Cases.run("facade", () -> {
      Cases.equal(KorvUtil.getObjectReference(p, "Cube"), Korv.getObjectReference("Cube"),
          "the same handle");
      Cases.equal(new Dimension(320, 240), Korv.getKorvWindowDimension(), "the window");
      final Point middle = Korv.worldToWindow(0, 0, 0);
      Cases.near(160, middle.x, 1, "the origin's x");
      Cases.near(120, middle.y, 1, "the origin's y");
      final KorvObject cube = new KorvObject("Cube");
      Cases.equal("Cube", cube.getName(), "an object by its name");
      Cases.equal(cube, new KorvObject("Cube"), "equal by handle");
    });
  }

  // Images need a drawn frame no more than the rest, but the click gives the Cleaner's
  // thread a moment: they run at the click.
  public void clicked(String name) {
    final int p = Korv.getKorv();
    final int crate = KorvUtil.getTextureReference(p, "crate");

    Cases.run("images", () -> {
      final TextureImage image = Korv.createImage(4, 4);
      Cases.equal(4, image.getWidth(), "width");
      Korv.getTextureImage(crate, image);
      Cases.equal(0xE0A040, SurfaceGfx.getContent(p, image.getSurface())[0] & 0xFFFFFF,
          "the texture's corner");
      final int[] green = new int[16];
      Arrays.fill(green, 0xFF00FF00);
      SurfaceGfx.setContent(p, image.getSurface(), 4, 4, green);
      Korv.setTextureImage(crate, image);
      Cases.equal(0x00FF00, KorvUtil.getTexture(p, crate)[0] & 0xFFFFFF, "the image's corner");
      Cases.equal(0xE0A040, KorvUtil.getTexture(p, crate)[4] & 0xFFFFFF, "beyond the image");

      final TextureImage dots = Korv.getImage("dots.png");
      Cases.expect(dots != null, "the embedded picture");
      Cases.equal(2, dots.getWidth(), "its width");
      final int[] pixels = SurfaceGfx.getContent(p, dots.getSurface());
      Cases.equal(0xFF0000, pixels[0] & 0xFFFFFF, "red");
      Cases.equal(0x00FF00, pixels[1] & 0xFFFFFF, "green");
      Cases.equal(0x0000FF, pixels[2] & 0xFFFFFF, "blue");
      Cases.equal(null, Korv.getImage("notes.txt"), "no picture");
      Cases.equal(null, Korv.getImage("none.png"), "no file");
      final TextureImage copy = Korv.createImage(dots);
      Cases.equal(0x0000FF, SurfaceGfx.getContent(p, copy.getSurface())[2] & 0xFFFFFF, "copied");
    });

    Cases.run("texture facade", () -> {
      final Texture texture = new Texture("crate");
      Cases.equal(64, texture.getWidth(), "its width");
      final TextureImage image = Korv.createImage(2, 2);
      texture.getTexture(image);
      Cases.equal(texture.getTexture()[0], SurfaceGfx.getContent(p, image.getSurface())[0],
          "into an image");
      final int[] blue = new int[4];
      Arrays.fill(blue, 0xFF0000FF);
      SurfaceGfx.setContent(p, image.getSurface(), 2, 2, blue);
      texture.setTexture(image);
      Cases.equal(0x0000FF, texture.getTexture()[65] & 0xFFFFFF, "from an image");
      Cases.raises(IllegalArgumentException.class, "no TextureImage",
          () -> texture.getTexture(new java.awt.image.BufferedImage(2, 2, 1)));
      Cases.raises(NameNotFoundException.class, "no such texture", () -> new Texture("none"));
    });

    Cases.run("mouse device", () -> {
      final MouseDevice mouse = new MouseDevice();
      Cases.equal(MouseDevice.NONE, mouse.getButtonStatus() & MouseDevice.RIGHT, "no right button");
      mouse.release();
      mouse.release();
      Cases.raises(IllegalArgumentException.class, "a released device", () -> mouse.getX());
    });
  }

  public void korvexDestroy() {}
}
