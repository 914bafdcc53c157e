package com.korvex.world;

public class PropertyFormatException extends RuntimeException {
  public PropertyFormatException() {}

  public PropertyFormatException(String message) {
    super(message);
  }
}
