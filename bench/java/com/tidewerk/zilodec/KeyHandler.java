package com.tidewerk.zilodec;

// Present so that the library's load binds its touchpad method as on the device.
public final class KeyHandler {
    public static native boolean nativeToggleTouchpad(boolean enable);

    private KeyHandler() {}
}
