package plenartest;

public class Echo extends Base {
  private final String prefix;

  public Echo(String prefix) {
    this.prefix = prefix;
  }

  public static native int twice(int value);

  public String echo(String text) {
    return text == null ? null : prefix + text;
  }

  public int length(String text) {
    return text.length();
  }

  public int codePointAt(String text, int index) {
    return text.codePointAt(index);
  }

  public String repeat(String text, int count) {
    return text.repeat(count);
  }

  // The native's result, or the simple name of what it threw.
  public String tryTwice(int value) {
    try {
      return Integer.toString(twice(value));
    } catch (RuntimeException e) {
      return e.getClass().getSimpleName() + ":" + e.getMessage();
    }
  }

  public void print(String text) {
    System.out.println(text);
  }

  public Object loader() {
    return getClass().getClassLoader();
  }

  public String loaderName() {
    return getClass().getClassLoader().getClass().getName();
  }
}
