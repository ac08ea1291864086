package com.tidewerk.zilodec;

// The six power fields that the native refresh writes, and the refresh itself.
public final class DockBatteryHandler {
    public int mDockBatteryStatus;
    public int mDockBatteryLevel;
    public boolean mDockBatteryPresent;
    public boolean mPadUsbOnline;
    public boolean mAcOnline;
    public boolean mDockAcOnline;

    public native void nativeDockBatteryUpdate();

    @Override
    public String toString() {
        return "level=" + mDockBatteryLevel + " status=" + mDockBatteryStatus
                + " present=" + mDockBatteryPresent + " usb=" + mPadUsbOnline
                + " ac=" + mAcOnline + " dockAc=" + mDockAcOnline;
    }
}
