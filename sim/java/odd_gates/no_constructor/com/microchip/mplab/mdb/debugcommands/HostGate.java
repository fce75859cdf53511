package com.microchip.mplab.mdb.debugcommands;

/** A gate that can only be made with an argument: the driver makes none. */
public class HostGate {
    private final String name;

    public HostGate(String name) {
        this.name = name;
    }

    public Object CallCommand(String command) {
        return "true " + name;
    }
}
