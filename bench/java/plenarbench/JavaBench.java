package plenarbench;

import com.korvex.Korv;
import com.korvex.KorvUtil;
import com.korvex.KorvexScript;
import com.korvex.math.Vector3;
import com.korvex.world.NodeUtil;

// The Java side of the bridge's benchmark: loops of 10^6 calls, and one callback that moves
// the scene's 1000 nodes N0 .. N999. Each loop ends by placing node N1 at (calls made, its
// result), for the benchmark to check after timing.
public class JavaBench implements KorvexScript {
  private static final int CALLS = 1000000;
  private static final int NODES = 1000;
  private final int player;
  private final int[] nodes = new int[NODES];
  private final Vector3 at = new Vector3();
  private float step;
  private int sink;

  public JavaBench() {
    player = Korv.getKorv();
    for (int i = 0; i < NODES; ++i) nodes[i] = KorvUtil.getObjectReference(player, "N" + i);
  }

  public void nodePositions(String unused) {
    final int node = nodes[0];
    int i = 0;
    for (; i < CALLS; ++i) NodeUtil.getNodePosition(player, node, at, (short) 0);
    report(i, 0);
  }

  // The one native that does no work: it does not even look the player up.
  public void emptyNatives(String unused) {
    int n = 0;
    int i = 0;
    for (; i < CALLS; ++i) n += KorvUtil.isLoaded(player) ? 1 : 0;
    sink += n;
    report(i, n);
  }

  // Its result is kept, so that the compiler cannot drop the loop.
  public void plainMethods(String unused) {
    int n = 0;
    int i = 0;
    for (; i < CALLS; ++i) n += plain(i);
    sink += n;
    report(i, 0);
  }

  private void report(int calls, int result) {
    at.x = calls;
    at.y = result;
    at.z = 0;
    NodeUtil.setNodePosition(player, nodes[1], at, (short) 0);
  }

  private static int plain(int i) {
    return (i * 31) ^ (i >>> 3);
  }

  public void moveAll(String unused) {
    step += 1.0f;
    for (int i = 0; i < NODES; ++i) {
      at.x = step;
      at.y = i;
      at.z = 0;
      NodeUtil.setNodePosition(player, nodes[i], at, (short) 0);
    }
  }

  public void korvexDestroy() {}
}
