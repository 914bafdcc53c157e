package plenartest;

// One check of a test applet; any throwable fails it.
public interface Check {
  void run() throws Exception;
}
