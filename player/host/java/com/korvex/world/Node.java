package com.korvex.world;

import com.korvex.Korv;
import com.korvex.KorvUtil;
import com.korvex.math.Matrix4x4;
import com.korvex.math.Vector3;

// A scene object of the player, by handle.
public class Node {
  public static final short LOCAL = 0;
  public static final short WORLD = 1;
  public static final int X = 0;
  public static final int Y = 1;
  public static final int Z = 2;

  protected int reference;

  protected Node(int reference) {
    this.reference = reference;
  }

  // The scene object of that name, or NameNotFoundException.
  public Node(String name) {
    this(find(name, "The KorvObject "));
  }

  static int find(String name, String what) {
    final int r = KorvUtil.getObjectReference(Korv.getKorv(), name);
    if (r == 0) throw new NameNotFoundException(what + "\"" + name + "\" could not be found");
    return r;
  }

  public int getReference() {
    return reference;
  }

  // The Java form of a handle by the object's type; null for 0.
  public static Node refToNode(int handle) {
    if (handle == 0) return null;
    switch (NodeUtil.getType(Korv.getKorv(), handle)) {
      case 0:
        return new KorvObject(handle);
      case 1:
        return new Camera(handle);
      case 2:
        return new ParticleSystem(handle);
      default:
        return new Node(handle);
    }
  }

  public String getName() {
    return NodeUtil.getName(Korv.getKorv(), reference);
  }

  public void setName(String name) {
    if (name == null)
      throw new NullPointerException("The name you gave to node \"" + getName() + "\" is null");
    NodeUtil.setName(Korv.getKorv(), reference, name);
  }

  public static Node getFirstNode() {
    return refToNode(NodeUtil.getFirstNode(Korv.getKorv()));
  }

  public Node getParent() {
    return refToNode(NodeUtil.getParent(Korv.getKorv(), reference));
  }

  public Node getFirstChild() {
    return refToNode(NodeUtil.getFirstChild(Korv.getKorv(), reference));
  }

  public Node getNextSibling() {
    return refToNode(NodeUtil.getNextSibling(Korv.getKorv(), reference));
  }

  public int getChildCount() {
    return NodeUtil.getChildCount(Korv.getKorv(), reference);
  }

  public Node getChildAt(int i) {
    final int r = NodeUtil.getChildAt(Korv.getKorv(), reference, i);
    if (r == 0) throw new IndexOutOfBoundsException("No node at index " + i);
    return refToNode(r);
  }

  public void addChild(Node child) {
    NodeUtil.addChild(Korv.getKorv(), reference, child.reference);
  }

  public void addChildToRoot() {
    NodeUtil.addChildToRoot(Korv.getKorv(), reference);
  }

  public void disconnect() {
    NodeUtil.disconnect(Korv.getKorv(), reference);
  }

  public Vector3 getPosition(short space) {
    final Vector3 v = new Vector3();
    NodeUtil.getNodePosition(Korv.getKorv(), reference, v, space);
    return v;
  }

  public Vector3 getPosition() {
    return getPosition(LOCAL);
  }

  public void setPosition(Vector3 v, short space) {
    NodeUtil.setNodePosition(Korv.getKorv(), reference, v, space);
  }

  public void setPosition(Vector3 v) {
    setPosition(v, LOCAL);
  }

  public Matrix4x4 getTransform(short space) {
    final Matrix4x4 m = new Matrix4x4();
    NodeUtil.getNodeTransform(Korv.getKorv(), reference, m, space);
    return m;
  }

  public void setTransform(Matrix4x4 m, short space) {
    NodeUtil.setNodeTransform(Korv.getKorv(), reference, m, space);
  }

  public Matrix4x4 getOrientation(short space) {
    final Matrix4x4 m = new Matrix4x4();
    NodeUtil.getNodeOrientation(Korv.getKorv(), reference, m, space);
    return m;
  }

  public void setOrientation(Matrix4x4 m, short space) {
    NodeUtil.setNodeOrientation(Korv.getKorv(), reference, m, space);
  }

  public Matrix4x4 nodeToWorld(Matrix4x4 m) {
    NodeUtil.nodeToWorld(Korv.getKorv(), reference, m);
    return m;
  }

  public Matrix4x4 worldToNode(Matrix4x4 m) {
    NodeUtil.worldToNode(Korv.getKorv(), reference, m);
    return m;
  }

  // Motion durations are milliseconds of engine time, whole ones; 0 or less moves at once.
  public void rotate(int axis, float angle, double duration, boolean flag, KorvEvent end) {
    if (axis < X || axis > Z) throw new IllegalArgumentException("Undefined axis");
    KorvUtil.rotate(Korv.getKorv(), reference, axis, angle, duration, flag,
        end == null ? 0 : end.event);
  }

  public void rotate(int axis, float angle) {
    rotate(axis, angle, 0.0, false, null);
  }

  public void rotateDegrees(int axis, float degrees, double duration, boolean flag, KorvEvent end) {
    rotate(axis, (float) Math.toRadians(degrees), duration, flag, end);
  }

  public void rotateDegrees(int axis, float degrees) {
    rotateDegrees(axis, degrees, 0.0, false, null);
  }

  public void translate(Vector3 by, double duration, boolean flag, KorvEvent end) {
    KorvUtil.translate(Korv.getKorv(), reference, by.x, by.y, by.z, duration, flag,
        end == null ? 0 : end.event);
  }

  public void translate(Vector3 by, double duration) {
    translate(by, duration, false, null);
  }

  public void translate(Vector3 by) {
    translate(by, 0.0, false, null);
  }

  public void stopRotation() {
    KorvUtil.stopRotation(Korv.getKorv(), reference);
  }

  public void stopTranslation() {
    KorvUtil.stopTranslation(Korv.getKorv(), reference);
  }

  public boolean isVisible() {
    return NodeUtil.isVisible(Korv.getKorv(), reference);
  }

  public void setVisible(boolean visible) {
    NodeUtil.setVisible(Korv.getKorv(), reference, visible);
  }

  // With the whole subtree, every descendant takes the same state.
  public void setVisible(boolean visible, boolean subtree) {
    setVisible(visible);
    if (!subtree) return;
    for (Node c = getFirstChild(); c != null; c = c.getNextSibling()) c.setVisible(visible, true);
  }

  public boolean isBoundingBoxVisible() {
    return NodeUtil.isBBVisible(Korv.getKorv(), reference);
  }

  public void setBoundingBoxVisible(boolean visible) {
    NodeUtil.setBBVisible(Korv.getKorv(), reference, visible);
  }

  public boolean equals(Object o) {
    return o instanceof Node && ((Node) o).reference == reference;
  }

  public int hashCode() {
    return reference;
  }

  public String getInfo() {
    final String nl = System.lineSeparator();
    return "Node: " + getName() + nl + "Reference: " + reference + nl;
  }
}
