package plenartest;

import com.korvex.Korv;
import com.korvex.KorvUtil;
import com.korvex.KorvexScript;
import com.korvex.math.Matrix4x4;
import com.korvex.math.Vector3;
import com.korvex.world.NodeUtil;

// The scene object natives: look-up, hierarchy, transforms, motions, visibility and bounds,
// on the test scene's cube, camera and particle system.
public class SceneCases implements KorvexScript {
  private static final short LOCAL = 0;
  private static final short WORLD = 1;

  public SceneCases() {
    final int p = Korv.getKorv();
    final int cube = KorvUtil.getObjectReference(p, "Cube");
    final int camera = KorvUtil.getObjectReference(p, "camera");
    final int fountain = KorvUtil.getObjectReference(p, "fountain");

    Cases.run("lookup", () -> {
      Cases.expect(cube > 0 && camera > 0 && fountain > 0, "named objects");
      Cases.equal(cube, KorvUtil.getObjectReference(p, "Cube"), "one handle per object");
      Cases.equal(0, KorvUtil.getObjectReference(p, "cube"), "case differs");
      Cases.equal(0, KorvUtil.getObjectReference(p, "nothing"), "unknown name");
      Cases.raises(IllegalArgumentException.class, "null name",
          () -> KorvUtil.getObjectReference(p, null));
      Cases.raises(IllegalStateException.class, "no such player",
          () -> KorvUtil.getObjectReference(p + 1, "Cube"));
      Cases.raises(IllegalArgumentException.class, "no such object",
          () -> NodeUtil.getName(p, 0x7fff0000));
    });

    Cases.run("types", () -> {
      Cases.equal(0, NodeUtil.getType(p, cube), "mesh");
      Cases.equal(1, NodeUtil.getType(p, camera), "camera");
      Cases.equal(2, NodeUtil.getType(p, fountain), "particle system");
      Cases.equal("Cube", NodeUtil.getName(p, cube), "name");
    });

    Cases.run("hierarchy", () -> {
      final int first = NodeUtil.getFirstNode(p);
      Cases.expect(first > 0, "a first node");
      final int parent = NodeUtil.getParent(p, cube);
      final int count = NodeUtil.getChildCount(p, parent);
      Cases.expect(count >= 3, "the cube's parent holds the scene's nodes: " + count);
      Cases.equal(NodeUtil.getFirstChild(p, parent), NodeUtil.getChildAt(p, parent, 0),
          "first child");
      Cases.equal(0, NodeUtil.getChildAt(p, parent, count), "past the count");
      int seen = 0;
      boolean found = false;
      for (int c = NodeUtil.getFirstChild(p, parent); c != 0; c = NodeUtil.getNextSibling(p, c)) {
        Cases.equal(parent, NodeUtil.getParent(p, c), "the sibling's parent");
        found |= c == cube;
        ++seen;
      }
      Cases.equal(count, seen, "siblings");
      Cases.expect(found, "the cube among them");
    });

    Cases.run("names", () -> {
      NodeUtil.setName(p, camera, "eye");
      Cases.equal("eye", NodeUtil.getName(p, camera), "renamed");
      Cases.equal(camera, KorvUtil.getObjectReference(p, "eye"), "found by its new name");
      NodeUtil.setName(p, camera, "camera");
      Cases.raises(IllegalArgumentException.class, "null name",
          () -> NodeUtil.setName(p, camera, null));
    });

    Cases.run("positions", () -> {
      final Vector3 at = new Vector3();
      NodeUtil.getNodePosition(p, camera, at, WORLD);
      Cases.near(6.0, at.z, 1e-4, "the camera's z");
      NodeUtil.getNodePosition(p, camera, at, (short) 2);
      Cases.equal(new Vector3(0, 0, 0), at, "another space");
      NodeUtil.setNodePosition(p, fountain, new Vector3(0.5f, -1, 0), LOCAL);
      NodeUtil.getNodePosition(p, fountain, at, LOCAL);
      Cases.equal(new Vector3(0.5f, -1, 0), at, "moved");
      NodeUtil.setNodePosition(p, fountain, new Vector3(0, -1, 0), WORLD);
      NodeUtil.getNodePosition(p, fountain, at, WORLD);
      Cases.equal(new Vector3(0, -1, 0), at, "moved back in world space");
      Cases.raises(IllegalArgumentException.class, "null vector",
          () -> NodeUtil.getNodePosition(p, cube, null, LOCAL));
    });

    Cases.run("transforms", () -> {
      final Matrix4x4 m = new Matrix4x4();
      NodeUtil.getNodeTransform(p, camera, m, LOCAL);
      Cases.near(6.0, m.getValue(2, 3), 1e-4, "translation in the fourth column");
      final Matrix4x4 o = new Matrix4x4();
      NodeUtil.getNodeOrientation(p, camera, o, LOCAL);
      Cases.equal(m.toString(), o.toString(), "orientation is the whole transform");
      NodeUtil.getNodeTransform(p, camera, m, (short) 5);
      Cases.equal(new Matrix4x4().identity().toString(), m.toString(), "another space");

      // A turn about z with a far translation: the orientation changes, the position stays.
      final Matrix4x4 turn = new Matrix4x4(new float[][] {
          {0, -1, 0, 40}, {1, 0, 0, 40}, {0, 0, 1, 40}, {0, 0, 0, 1}});
      NodeUtil.setNodeOrientation(p, fountain, turn, LOCAL);
      NodeUtil.getNodeTransform(p, fountain, m, LOCAL);
      Cases.near(-1.0, m.getValue(0, 1), 1e-5, "turned");
      Cases.near(-1.0, m.getValue(1, 3), 1e-5, "the position kept");
      NodeUtil.setNodeTransform(p, fountain, new Matrix4x4(new float[][] {
          {1, 0, 0, 0}, {0, 1, 0, -1}, {0, 0, 1, 0}, {0, 0, 0, 1}}), LOCAL);
      NodeUtil.getNodeTransform(p, fountain, m, WORLD);
      Cases.near(1.0, m.getValue(0, 0), 1e-5, "set back");
      Cases.raises(IllegalArgumentException.class, "ragged matrix",
          () -> NodeUtil.setNodeTransform(p, fountain, new Matrix4x4(new float[][] {{1}}), LOCAL));

      // nodeToWorld and worldToNode undo each other.
      final Matrix4x4 x = new Matrix4x4().identity();
      x.setValue(0, 3, 2);
      NodeUtil.nodeToWorld(p, camera, x);
      Cases.near(2.0, x.getValue(0, 3), 1e-4, "to world x");
      Cases.near(6.0, x.getValue(2, 3), 1e-4, "to world z");
      NodeUtil.worldToNode(p, camera, x);
      Cases.near(2.0, x.getValue(0, 3), 1e-4, "back x");
      Cases.near(0.0, x.getValue(2, 3), 1e-4, "back z");
    });

    Cases.run("motions", () -> {
      final Vector3 at = new Vector3();
      KorvUtil.translate(p, fountain, 0, 2, 0, 0.0, false, 0);
      NodeUtil.getNodePosition(p, fountain, at, LOCAL);
      Cases.near(1.0, at.y, 1e-5, "translated at once");
      KorvUtil.translate(p, fountain, 0, -2, 0, 0.0, false, 0);
      KorvUtil.rotate(p, fountain, 1, 0.5f, 0.0, false, 0);
      KorvUtil.rotate(p, fountain, 1, -0.5f, 0.0, false, 0);
      final Matrix4x4 m = new Matrix4x4();
      NodeUtil.getNodeTransform(p, fountain, m, LOCAL);
      Cases.near(1.0, m.getValue(0, 0), 1e-5, "turned there and back");
      // Over time, then stopped: nothing throws, the event handle must be an event.
      KorvUtil.translate(p, cube, 0, 0, 1, 5000.0, false, 0);
      KorvUtil.stopTranslation(p, cube);
      KorvUtil.rotate(p, cube, 2, 1.0f, 5000.0, true, 0);
      KorvUtil.stopRotation(p, cube);
      Cases.raises(IllegalArgumentException.class, "an object as the end event",
          () -> KorvUtil.translate(p, cube, 0, 0, 1, 10.0, false, cube));
      Cases.raises(UnsatisfiedLinkError.class, "scaling is not offered",
          () -> KorvUtil.scale(p, cube, 0, 2.0f, 0.0, false, 0));
      Cases.raises(UnsatisfiedLinkError.class, "nor stopping it",
          () -> KorvUtil.stopScaling(p, cube));
    });

    Cases.run("visibility", () -> {
      Cases.expect(NodeUtil.isVisible(p, cube), "the cube shows");
      NodeUtil.setVisible(p, cube, false);
      Cases.expect(!NodeUtil.isVisible(p, cube), "hidden");
      NodeUtil.setVisible(p, cube, true);
      Cases.expect(NodeUtil.isVisible(p, cube), "shown again");
      Cases.expect(NodeUtil.isVisible(p, fountain), "the fountain shows");
      NodeUtil.setVisible(p, camera, false);
      Cases.expect(!NodeUtil.isVisible(p, camera), "a camera is never visible");
      Cases.expect(!NodeUtil.isBBVisible(p, cube), "no box");
      NodeUtil.setBBVisible(p, cube, true);
      Cases.expect(NodeUtil.isBBVisible(p, cube), "box shown");
      NodeUtil.setBBVisible(p, cube, false);
      NodeUtil.setInteractivityFeedbackStatus(p, cube, true);
    });

    Cases.run("bounds", () -> {
      final Vector3 min = new Vector3(), max = new Vector3();
      NodeUtil.getMinVertexPosition(p, cube, min);
      NodeUtil.getMaxVertexPosition(p, cube, max);
      Cases.equal(new Vector3(-1, -1, -1), min, "minimum corner");
      Cases.equal(new Vector3(1, 1, 1), max, "maximum corner");
    });

    Cases.run("mouse over", () -> Cases.equal(0, KorvUtil.getMouseOverNode(p), "no mouse yet"));

    // Last: the hierarchy changes. The fountain goes under the cube keeping its place, then
    // back to the root; a disconnected camera leaves the tree.
    Cases.run("reparenting", () -> {
      final Vector3 before = new Vector3(), after = new Vector3();
      NodeUtil.getNodePosition(p, fountain, before, WORLD);
      NodeUtil.addChild(p, cube, fountain);
      Cases.equal(cube, NodeUtil.getParent(p, fountain), "under the cube");
      NodeUtil.getNodePosition(p, fountain, after, WORLD);
      Cases.equal(before, after, "the world place kept");
      NodeUtil.addChildToRoot(p, fountain);
      Cases.expect(NodeUtil.getParent(p, fountain) != cube, "back at the root");
      NodeUtil.getNodePosition(p, fountain, after, WORLD);
      Cases.equal(before, after, "the world place kept again");
      final int spare = KorvUtil.getObjectReference(p, "spare");
      NodeUtil.disconnect(p, spare);
      Cases.equal(0, NodeUtil.getParent(p, spare), "disconnected");
      Cases.equal(0, KorvUtil.getObjectReference(p, "spare"), "no longer found");
    });
  }

  public void korvexDestroy() {}
}
