package plenartest;

import com.korvex.Korv;
import com.korvex.KorvUtil;
import com.korvex.KorvexScript;
import com.korvex.world.MaterialData;
import com.korvex.world.NodeUtil;
import com.korvex.world.RGB;
import java.util.Arrays;

// The material and texture natives on the cube's material "amber" and its 64 x 64 texture
// "crate", a checkerboard of 0xE0A040 and 0x704818. They run at the click on the cube: the
// pool knows a mesh's materials once the mesh was first prepared for a frame.
public class MaterialCases implements KorvexScript {
  public MaterialCases() {}

  public void clicked(String name) {
    final int p = Korv.getKorv();
    final int cube = KorvUtil.getObjectReference(p, "Cube");
    final int camera = KorvUtil.getObjectReference(p, "camera");
    final int crate = KorvUtil.getTextureReference(p, "crate");

    Cases.run("materials", () -> {
      Cases.equal(1, NodeUtil.getMaterialCount(p, cube), "the cube's materials");
      Cases.equal(0, NodeUtil.getMaterialCount(p, camera), "a camera has none");
      final int amber = NodeUtil.getMaterialIndex(p, "amber");
      Cases.expect(amber >= 0, "amber in the pool");
      Cases.equal("amber", NodeUtil.getMaterialName(p, amber), "its name");
      Cases.equal(-1, NodeUtil.getMaterialIndex(p, "Amber"), "case differs");
      Cases.equal(null, NodeUtil.getMaterialName(p, 100000), "past the pool");
      Cases.raises(IllegalArgumentException.class, "a negative index",
          () -> NodeUtil.getMaterialName(p, -1));

      final MaterialData data = new MaterialData();
      Cases.expect(NodeUtil.getMaterialAt(p, cube, 0, data), "the first material");
      Cases.near(0.85, data.kDiffuse, 1e-5, "diffuse factor");
      Cases.near(0.6, data.diffuse.G, 1e-5, "diffuse green");
      Cases.near(16, data.smoothness, 1e-4, "smoothness");
      Cases.equal(crate, data.textureRef, "its texture");
      Cases.expect(!NodeUtil.getMaterialAt(p, cube, 5, new MaterialData()), "no sixth");
      Cases.raises(IllegalArgumentException.class, "a negative index",
          () -> NodeUtil.getMaterialAt(p, cube, -1, new MaterialData()));

      final MaterialData red = new MaterialData();
      red.SetDiffuse(new RGB(1, 0, 0));
      Cases.expect(NodeUtil.setMaterialAt(p, cube, 0, red, false, false, (byte) 1), "set");
      final MaterialData back = new MaterialData();
      NodeUtil.getMaterialAt(p, cube, 0, back);
      Cases.near(0.0, back.diffuse.G, 1e-5, "now red");
      Cases.near(16, back.smoothness, 1e-4, "unchanged fields kept");
      final MaterialData ragged = new MaterialData();
      ragged.diffuse = null;
      Cases.raises(IllegalArgumentException.class, "a null colour",
          () -> NodeUtil.setMaterialAt(p, cube, 0, ragged, false, false, (byte) 0));
    });

    Cases.run("textures", () -> {
      Cases.expect(crate > 0, "the texture");
      Cases.equal(0, KorvUtil.getTextureReference(p, "Crate"), "case differs");
      Cases.equal("crate", KorvUtil.getTextureName(p, crate), "its name");
      Cases.equal(64, KorvUtil.getTextureWidth(p, crate), "width");
      Cases.equal(64, KorvUtil.getTextureHeight(p, crate), "height");
      final int[] pixels = KorvUtil.getTexture(p, crate);
      Cases.equal(64 * 64, pixels.length, "pixels");
      Cases.equal(0xE0A040, pixels[0] & 0xFFFFFF, "the first square");
      Cases.equal(0x704818, pixels[16] & 0xFFFFFF, "the second square");
      Cases.raises(IllegalArgumentException.class, "an object is no texture",
          () -> KorvUtil.getTextureWidth(p, cube));

      // Colours of one square become another; within the tolerance only.
      KorvUtil.replaceTextureColor(p, cube, new RGB(0x70 / 255f, 0x48 / 255f, 0x18 / 255f),
          new RGB(0, 0, 1), 0);
      Cases.equal(0x0000FF, KorvUtil.getTexture(p, crate)[16] & 0xFFFFFF, "replaced");
      Cases.equal(0xE0A040, KorvUtil.getTexture(p, crate)[0] & 0xFFFFFF, "the other kept");
      NodeUtil.replaceTextureColor(p, cube, new RGB(0, 0, 1),
          new RGB(0x70 / 255f, 0x48 / 255f, 0x18 / 255f), true, 0);
      Cases.equal(0x704818, KorvUtil.getTexture(p, crate)[16] & 0xFFFFFF, "replaced back");
      Cases.raises(IllegalArgumentException.class, "a null colour",
          () -> KorvUtil.replaceTextureColor(p, cube, null, new RGB(0, 0, 1), 0));

      // A short array changes only its own length; a long one no more than the texture.
      final int[] green = new int[10];
      Arrays.fill(green, 0xFF00FF00);
      KorvUtil.setTexture(p, crate, green);
      final int[] after = KorvUtil.getTexture(p, crate);
      Cases.equal(0x00FF00, after[9] & 0xFFFFFF, "written");
      Cases.equal(pixels[10] & 0xFFFFFF, after[10] & 0xFFFFFF, "past the array kept");
      KorvUtil.setTexture(p, crate, new int[64 * 64 + 100]);
      Cases.raises(IllegalArgumentException.class, "null pixels",
          () -> KorvUtil.setTexture(p, crate, null));
      KorvUtil.setTexture(p, crate, pixels);

      KorvUtil.setBackground(p, crate, Korv.BACKGROUND_STRETCHED);
      Cases.raises(IllegalArgumentException.class, "an object is no background",
          () -> KorvUtil.setBackground(p, cube, Korv.BACKGROUND_TILED));
    });
  }

  public void korvexDestroy() {}
}
