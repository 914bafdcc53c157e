package com.korvex.world;

import com.korvex.Korv;
import com.korvex.math.Vector2;
import java.util.ArrayList;
import java.util.List;

// A tooltip of the scene and the objects it is shown for.
public class Tooltip {
  int reference;
  private Node current;

  public Tooltip(String name) {
    reference = NodeUtil.getTooltip(Korv.getKorv(), name);
    if (reference == 0)
      throw new NameNotFoundException("The tooltip \"" + name + "\" could not be found");
  }

  public void setActive(boolean active) {
    NodeUtil.setTTActive(Korv.getKorv(), reference, active);
  }

  public boolean isActive() {
    return NodeUtil.isTTActive(Korv.getKorv(), reference);
  }

  public void trackMouse(boolean on) {
    NodeUtil.setTrackCursor(Korv.getKorv(), reference, on);
  }

  public boolean isTrackingMouse() {
    return NodeUtil.isTrackCursor(Korv.getKorv(), reference);
  }

  public Vector2 getFixedPosition() {
    final Vector2 v = new Vector2();
    NodeUtil.getTTFixedPos(Korv.getKorv(), reference, v);
    return v;
  }

  public void setFixedPosition(Vector2 position) {
    if (position == null) throw new IllegalArgumentException("The passed Vector2 are null");
    if (position.x < 0 || position.y < 0)
      throw new IllegalArgumentException("The position must be 0 or greater");
    NodeUtil.setTTFixedPos(Korv.getKorv(), reference, position);
  }

  public void addObject(Node node) {
    NodeUtil.addTTTarget(Korv.getKorv(), reference, node.reference);
  }

  public void removeObject(Node node) {
    NodeUtil.removeTTTarget(Korv.getKorv(), reference, node.reference);
  }

  public Node getFirstAssociatedObject() {
    current = Node.refToNode(NodeUtil.getTTFirstTarget(Korv.getKorv(), reference));
    return current;
  }

  public Node getNextAssociatedObject() {
    if (current == null)
      throw new NullPointerException(
          "com.korvex.world.getFirstAssociatedObject() must called prior to this method");
    current = Node.refToNode(NodeUtil.getTTNextTarget(Korv.getKorv(), reference, current.reference));
    return current;
  }

  public List<Node> getAssociatedObjects() {
    final List<Node> all = new ArrayList<>();
    for (Node n = getFirstAssociatedObject(); n != null; n = getNextAssociatedObject()) all.add(n);
    return all;
  }

  public Texture getTexture() {
    final int t = NodeUtil.getTTTextureReference(Korv.getKorv(), reference);
    return t == 0 ? null : new Texture(t);
  }
}
