package plenartest;

// A main class whose constructor fails.
public class ThrowingMain {
  public ThrowingMain(int player, String module, boolean flag) {
    throw new IllegalStateException("no main");
  }
}
