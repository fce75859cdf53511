package com.microchip.mplab.mdb.debugcommands;

/**
 * A gate whose CallCommand has another signature than the driver binds
 * (it declares String, not Object, as its result).
 */
public class HostGate {
    public HostGate() {
    }

    public String CallCommand(String command) {
        return "true " + command;
    }
}
