package com.tidewerk.zilodec;

/** The dock battery's state, refreshed by the native side. */
public class DockBatteryHandler {
    public int mDockBatteryStatus;
    public int mDockBatteryLevel;
    public boolean mDockBatteryPresent;
    public boolean mPadUsbOnline;
    public boolean mAcOnline;
    public boolean mDockAcOnline;

    /** Reads the six fields above from the kernel's power-supply attributes. */
    public native void nativeDockBatteryUpdate();
}
