// Prints per-frame temperature statistics of a recording through the kit's .NET wrapper.
using System;
using FrameExport;

namespace ImagerFileStats {
  internal static class Program {
    private static int Main(string[] args) {
      if (args.Length < 1) {
        Console.Error.WriteLine("usage: ImagerFileStats <recording>");
        return 2;
      }
      using (var recording = new Recording(args[0])) {
        for (uint frame = 0; frame < recording.FrameCount; ++frame) {
          var stats = recording.FrameStatistics(frame);
          Console.WriteLine("frame {0} min {1:G9} max {2:G9} mean {3:G9}", frame, stats.Min, stats.Max, stats.Mean);
        }
      }
      return 0;
    }
  }
}
