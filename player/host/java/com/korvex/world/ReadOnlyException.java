package com.korvex.world;

public class ReadOnlyException extends RuntimeException {
  public ReadOnlyException() {}

  public ReadOnlyException(String message) {
    super(message);
  }
}
