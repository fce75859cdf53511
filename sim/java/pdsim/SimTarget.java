package pdsim;

import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.TreeMap;

/**
 * A simulated PIC target behind the MDB command vocabulary: program memory,
 * configuration memory, an identification area, data EEPROM and RAM, a program
 * counter that reads 16777215 while the target runs and stops at breakpoints,
 * a limited number of breakpoints and the tool's power options.
 */
public final class SimTarget {
    static final int RUNNING_PC = 16777215;

    /** A scripted answer: a reply text (null reply: a null object) or an exception message. */
    static final class Script {
        final String reply;
        final String throwMessage;

        Script(String reply, String throwMessage) {
            this.reply = reply;
            this.throwMessage = throwMessage;
        }
    }

    private static final SimTarget INSTANCE = new SimTarget();

    public static SimTarget instance() {
        return INSTANCE;
    }

    // Memory codes of the Read command: 0 program, 1 configuration,
    // 2 identification area, 3 data EEPROM, 4 RAM.
    private final byte[][] memories = new byte[5][];
    private final TreeMap<Long, Integer> breakpoints = new TreeMap<>();
    private final List<String> recorded = new ArrayList<>();
    private final List<String> scriptPrefixes = new ArrayList<>();
    private final List<Script> scripts = new ArrayList<>();
    private final List<String> holdPrefixes = new ArrayList<>();
    private final List<String> holdFiles = new ArrayList<>();
    private int capacity;
    private int runPolls;
    private int pollsLeft;
    private boolean running;
    private long pc;
    private String device = "";
    private String tool = "";
    private boolean powerEnabled;
    private String voltage = "";
    private String logPath;

    private SimTarget() {
        reset();
    }

    public synchronized void reset() {
        memories[0] = filled(128 * 1024, 0xFF);
        memories[1] = filled(16, 0xFF);
        memories[2] = filled(8, 0x00);
        memories[3] = filled(1024, 0xFF);
        memories[4] = filled(4096, 0x00);
        breakpoints.clear();
        recorded.clear();
        scriptPrefixes.clear();
        scripts.clear();
        holdPrefixes.clear();
        holdFiles.clear();
        capacity = 3;
        runPolls = 2;
        running = false;
        pc = 0;
        device = "";
        tool = "";
        powerEnabled = false;
        voltage = "";
        logPath = null;
    }

    synchronized String takeRecorded() {
        String all = String.join("\n", recorded);
        recorded.clear();
        return all;
    }

    synchronized void script(String prefix, Script s) {
        scriptPrefixes.add(prefix);
        scripts.add(s);
    }

    synchronized void hold(String prefix, String file) {
        holdPrefixes.add(prefix);
        holdFiles.add(file);
    }

    /** Waits (at most 30 s) until the file exists; the hold is used once. */
    private void awaitRelease(String command) {
        for (int i = 0; i < holdPrefixes.size(); ++i) {
            if (!command.startsWith(holdPrefixes.get(i))) continue;
            java.io.File f = new java.io.File(holdFiles.get(i));
            holdPrefixes.remove(i);
            holdFiles.remove(i);
            long end = System.currentTimeMillis() + 30000;
            while (!f.exists() && System.currentTimeMillis() < end) {
                try {
                    Thread.sleep(5);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    return;
                }
            }
            return;
        }
    }

    synchronized void setBreakpointCapacity(int c) {
        capacity = c;
    }

    synchronized void setRunPolls(int polls) {
        runPolls = polls;
    }

    public synchronized Object call(String command) {
        recorded.add(command);
        awaitRelease(command);
        for (int i = scripts.size() - 1; i >= 0; --i) {
            if (command.startsWith(scriptPrefixes.get(i))) {
                Script s = scripts.get(i);
                if (s.throwMessage != null) {
                    log("MDB> " + command + " -> exception " + s.throwMessage);
                    throw new IllegalStateException(s.throwMessage);
                }
                log("MDB> " + command + " -> " + s.reply);
                return s.reply;
            }
        }
        String reply = execute(command);
        log("MDB> " + command + " -> " + reply);
        return reply;
    }

    private String execute(String command) {
        String[] w = command.trim().split(" +");
        try {
            switch (w[0]) {
                case "log":
                    logPath = unquote(command.substring(4).trim());
                    return "true ";
                case "Device":
                    device = command.substring(7);
                    return "true ";
                case "Hwtool":
                    if (device.isEmpty()) return "false No device selected";
                    tool = w[1];
                    return "true ";
                case "set":
                    if (w.length == 3 && w[1].equals("poweroptions.powerenable")) {
                        powerEnabled = Boolean.parseBoolean(w[2]);
                        return "true ";
                    }
                    if (w.length == 3 && w[1].equals("voltagevalue")) {
                        if (!powerEnabled) return "false Power is not enabled";
                        voltage = w[2];
                        return "true ";
                    }
                    return "false Unknown option " + command.substring(4);
                case "Program":
                    return program(unquote(command.substring(8).trim()));
                case "Erase":
                    Arrays.fill(memories[0], (byte) 0xFF);
                    Arrays.fill(memories[1], (byte) 0xFF);
                    Arrays.fill(memories[3], (byte) 0xFF);
                    return "true ";
                case "Read":
                    return read(Long.parseLong(w[1]), Integer.parseInt(w[2]), Integer.parseInt(w[3]));
                case "Write":
                    return write(w[1], Long.parseLong(w[2]), Long.parseLong(w[3]));
                case "Break":
                    return setBreakpoint(Long.parseLong(w[1].substring(1)));
                case "DeleteA": {
                    long address = Long.parseLong(w[1]);
                    return breakpoints.remove(address) != null ? "true " : "false No breakpoint at " + address;
                }
                case "SBP":
                    return "true " + capacity;
                case "Run":
                    running = true;
                    pollsLeft = runPolls;
                    return "true ";
                case "Halt":
                    running = false;
                    return "true ";
                case "stepi":
                    if (running) return "false Target is running";
                    pc += 2;
                    return "true ";
                case "Reset":
                    running = false;
                    pc = 0;
                    return "true ";
                case "GetPC":
                    return "true " + programCounter();
                case "Disconnect":
                    running = false;
                    tool = "";
                    return "true ";
                default:
                    return "false Unknown command: " + command;
            }
        } catch (RuntimeException e) {
            return "false Bad command: " + command;
        }
    }

    private long programCounter() {
        if (!running) return pc;
        if (breakpoints.isEmpty() || pollsLeft-- > 0) return RUNNING_PC;
        Long next = breakpoints.ceilingKey(pc + 1);
        pc = next != null ? next : breakpoints.firstKey();
        running = false;
        return pc;
    }

    private String setBreakpoint(long address) {
        Integer existing = breakpoints.get(address);
        if (existing == null) {
            if (breakpoints.size() >= capacity) return "true -2";
            int number = 1;
            while (breakpoints.containsValue(number)) ++number;
            breakpoints.put(address, number);
            existing = number;
        }
        return "true Breakpoint " + existing + " at 0x" + Long.toHexString(address);
    }

    private String read(long address, int count, int code) {
        byte[] m = memories[code];
        if (address < 0 || count < 0 || address + count > m.length) return "false Address out of range";
        StringBuilder sb = new StringBuilder("true");
        for (int i = 0; i < count; ++i) sb.append(' ').append(m[(int) address + i] & 0xFF);
        return sb.toString();
    }

    private String write(String flag, long address, long value) {
        int code;
        switch (flag) {
            case "/p": code = 0; break;
            case "/e": code = 3; break;
            case "/r": code = 4; break;
            default: return "false Unknown memory " + flag;
        }
        // The value's bytes, most significant first, as few as it needs.
        long v = value & 0xFFFFFFFFL;
        int n = v > 0xFFFFFF ? 4 : v > 0xFFFF ? 3 : v > 0xFF ? 2 : 1;
        byte[] m = memories[code];
        if (address < 0 || address + n > m.length) return "false Address out of range";
        for (int i = 0; i < n; ++i) m[(int) address + i] = (byte) (v >>> (8 * (n - 1 - i)));
        return "true ";
    }

    /** Loads an Intel HEX file into program memory. */
    private String program(String fileName) {
        if (tool.isEmpty()) return "false No tool selected";
        List<String> lines;
        try {
            lines = Files.readAllLines(new File(localPath(fileName)).toPath(), StandardCharsets.ISO_8859_1);
        } catch (IOException e) {
            return "false Cannot open " + fileName;
        }
        long base = 0;
        for (String line : lines) {
            line = line.trim();
            if (line.isEmpty()) continue;
            if (line.charAt(0) != ':' || line.length() < 11) return "false Bad record: " + line;
            int count = Integer.parseInt(line.substring(1, 3), 16);
            int offset = Integer.parseInt(line.substring(3, 7), 16);
            int type = Integer.parseInt(line.substring(7, 9), 16);
            byte[] data = new byte[count];
            for (int i = 0; i < count; ++i) data[i] = (byte) Integer.parseInt(line.substring(9 + 2 * i, 11 + 2 * i), 16);
            if (type == 1) break;
            if (type == 4) base = ((long) (((data[0] & 0xFF) << 8) | (data[1] & 0xFF))) << 16;
            if (type == 2) base = ((long) (((data[0] & 0xFF) << 8) | (data[1] & 0xFF))) << 4;
            if (type != 0) continue;
            for (int i = 0; i < count; ++i) {
                long address = base + offset + i;
                if (address < memories[0].length) memories[0][(int) address] = data[i];
            }
        }
        return "true ";
    }

    private void log(String line) {
        if (logPath == null) return;
        try (OutputStream out = new FileOutputStream(localPath(logPath), true)) {
            out.write((line + "\r\n").getBytes(StandardCharsets.ISO_8859_1));
        } catch (IOException e) {
            // The log is best effort, as MPLAB X's own.
        }
    }

    private static String unquote(String s) {
        return s.length() >= 2 && s.startsWith("\"") && s.endsWith("\"") ? s.substring(1, s.length() - 1) : s;
    }

    /** The library sends Windows paths; on other systems they name the same files with "/". */
    private static String localPath(String windowsPath) {
        return File.separatorChar == '\\' ? windowsPath : windowsPath.replace('\\', '/');
    }

    private static byte[] filled(int size, int value) {
        byte[] b = new byte[size];
        Arrays.fill(b, (byte) value);
        return b;
    }

    public synchronized String device() {
        return device;
    }

    public synchronized String voltage() {
        return voltage;
    }
}
