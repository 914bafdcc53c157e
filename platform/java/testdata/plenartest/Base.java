package plenartest;

// Defined before Echo in the container: a subclass needs its superclass first.
public class Base {
  public String name() {
    return "base";
  }
}
