package plenartest;

import com.korvex.Korv;
import com.korvex.KorvUtil;
import com.korvex.KorvexScript;
import com.korvex.world.PropertyFormatException;
import com.korvex.world.ReadOnlyException;

// The property, event, camera, view and embedded-file natives on the test scene in a
// 320 x 240 window. It also tells the host where the cube's corner (1, 1, 1) is drawn, as
// "vertex X Y", for the host to compare with the picture.
public class ViewCases implements KorvexScript {
  private static final int CURRENT = 1;
  private static final int INITIAL = 0;
  private static final int PREVIOUS = -1;

  public ViewCases() {
    final int p = Korv.getKorv();
    final int cube = KorvUtil.getObjectReference(p, "Cube");

    Cases.run("properties", () -> {
      final int isbn = KorvUtil.getNodeProperty(p, cube, "ISBN");
      final int name = KorvUtil.getNodeProperty(p, cube, "Name");
      final int price = KorvUtil.getNodeProperty(p, cube, "Greenwich price");
      Cases.expect(isbn > 0 && name > 0 && price > 0, "the cube's properties");
      Cases.equal(isbn, KorvUtil.getNodeProperty(p, cube, "ISBN"), "one handle per property");
      Cases.equal(0, KorvUtil.getNodeProperty(p, cube, "isbn"), "case differs");
      Cases.equal(1, KorvUtil.getPropertyType(p, name), "a text");
      Cases.equal(8, KorvUtil.getPropertyType(p, price), "a number");
      Cases.expect(KorvUtil.isPropertyEditable(p, isbn), "ISBN is editable");
      Cases.expect(!KorvUtil.isPropertyEditable(p, name), "Name is not");
      Cases.equal("Cube", KorvUtil.getPropertyString(p, name, CURRENT), "the name");

      KorvUtil.setPropertyString(p, isbn, "978-3");
      Cases.equal("978-3", KorvUtil.getPropertyString(p, isbn, CURRENT), "written");
      Cases.equal("", KorvUtil.getPropertyString(p, isbn, PREVIOUS), "the previous text");
      KorvUtil.setPropertyFloat(p, price, 2.5f);
      Cases.equal(2.5f, KorvUtil.getPropertyFloat(p, price, CURRENT), "a float written");
      Cases.equal(0.0f, KorvUtil.getPropertyFloat(p, price, INITIAL), "the initial value");
      KorvUtil.setPropertyInteger(p, price, 3);
      Cases.equal(3, KorvUtil.getPropertyInteger(p, price, CURRENT), "an integer written");
      KorvUtil.setPropertyBoolean(p, price, false);
      Cases.expect(!KorvUtil.getPropertyBoolean(p, price, CURRENT), "a boolean written");

      Cases.raises(ReadOnlyException.class, "the name is read-only",
          () -> KorvUtil.setPropertyString(p, name, "x"));
      Cases.raises(PropertyFormatException.class, "no such value",
          () -> KorvUtil.getPropertyInteger(p, isbn, 2));
      Cases.raises(IllegalArgumentException.class, "an object is no property",
          () -> KorvUtil.getPropertyType(p, cube));
      Cases.raises(IllegalArgumentException.class, "null name",
          () -> KorvUtil.getNodeProperty(p, cube, null));
      Cases.equal(0, KorvUtil.getEventProperty(p, "Spin", "Nothing"), "no such event property");
      Cases.equal(0, KorvUtil.getSoundProperty(p, "none", "Volume"), "no sounds");
    });

    Cases.run("events", () -> {
      final int spin = KorvUtil.getEventReference(p, "sPiN");
      Cases.expect(spin > 0, "found ignoring case");
      Cases.equal(0, KorvUtil.getEventReference(p, "none"), "unknown event");
      Cases.expect(KorvUtil.isActive(p, spin), "active from the start");
      KorvUtil.trigger(p, spin, false);
      KorvUtil.trigger(p, spin, true);
      // Taken up by the next frame: the click's callback sees it.
      KorvUtil.deactivate(p, spin);
      Cases.raises(IllegalArgumentException.class, "an object is no event",
          () -> KorvUtil.trigger(p, cube, true));
      Cases.raises(IllegalArgumentException.class, "null name",
          () -> KorvUtil.getEventReference(p, null));
    });

    Cases.run("cameras", () -> {
      final int camera = KorvUtil.getCameraReference(p, "camera");
      final int spare = KorvUtil.getCameraReference(p, "spare");
      Cases.expect(camera > 0 && spare > 0, "both cameras");
      Cases.equal(KorvUtil.getObjectReference(p, "camera"), camera, "the object's handle");
      Cases.equal(0, KorvUtil.getCameraReference(p, "Cube"), "a mesh is no camera");
      Cases.expect(KorvUtil.isCameraActive(p, camera), "the start camera is active");
      Cases.expect(!KorvUtil.isCameraActive(p, spare), "the spare is not");
      Cases.raises(IllegalArgumentException.class, "a mesh cannot be made active",
          () -> KorvUtil.setActive(p, cube));
      KorvUtil.setActive(p, spare);
      Cases.expect(KorvUtil.isCameraActive(p, spare), "the spare is active");
      KorvUtil.setActive(p, camera);
      Cases.expect(KorvUtil.isCameraActive(p, camera), "the start camera again");
    });

    Cases.run("view", () -> {
      Cases.equal(320, KorvUtil.getKorvWindowWidth(p), "width");
      Cases.equal(240, KorvUtil.getKorvWindowHeight(p), "height");
      final float h = KorvUtil.getHorizontalFieldOfView(p);
      final float v = KorvUtil.getVerticalFieldOfView(p);
      Cases.near(0.7, h, 1e-5, "horizontal field of view");
      Cases.near(2 * Math.atan(Math.tan(0.35) * 240 / 320), v, 1e-5, "vertical field of view");
      final float near = KorvUtil.getNearPlane(p), far = KorvUtil.getFarPlane(p);
      Cases.expect(near > 0 && far > near, "planes " + near + " " + far);
      Cases.near(160, KorvUtil.worldToWindowX(p, 0, 0, 0), 1, "the origin's x");
      Cases.near(120, KorvUtil.worldToWindowY(p, 0, 0, 0), 1, "the origin's y");
    });

    Cases.run("resources", () -> {
      final int notes = KorvUtil.getResourceReference(p, "notes.txt");
      Cases.expect(notes > 0, "the embedded file");
      Cases.equal("hello", new String(KorvUtil.getResource(p, notes), "UTF-8"), "its bytes");
      Cases.equal(0, KorvUtil.getResourceReference(p, "none.txt"), "no such file");
      Cases.raises(IllegalArgumentException.class, "an object is no file",
          () -> KorvUtil.getResource(p, cube));
      KorvUtil.showDocument(p, "http://example.invalid/next.html", "_blank");
    });
  }

  // The click on the cube comes frames after the start.
  public void clicked(String name) {
    final int p = Korv.getKorv();
    Cases.run("events later", () -> {
      final int spin = KorvUtil.getEventReference(p, "Spin");
      Cases.expect(!KorvUtil.isActive(p, spin), "deactivated");
      KorvUtil.activate(p, spin);
      Cases.equal("Cube", name, "the clicked object");
    });
    // Picking needs a drawn frame.
    Cases.run("picking", () -> {
      final int cube = KorvUtil.getObjectReference(p, "Cube");
      Cases.equal(cube, KorvUtil.getNodeAtCoordinate(p, 160, 120), "the cube in the middle");
      Cases.equal(0, KorvUtil.getNodeAtCoordinate(p, 5, 5), "nothing in the corner");
    });
    Korv.sendMessageToHost("vertex " + KorvUtil.worldToWindowX(p, 1, 1, 1) + " "
        + KorvUtil.worldToWindowY(p, 1, 1, 1));
  }

  public void korvexDestroy() {}
}
