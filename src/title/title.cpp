#include "title/title.h"

#include <string>

#include "graph/drivers.h"
#include "graph/graph.h"
#include "runtime/crt.h"
#include "runtime/halt.h"

namespace title {

TitleState Title;

namespace {

constexpr std::size_t kMaxLabel = 255;

// A run that ends while the picture is up (a break during the wait) still
// leaves the display in text mode.
struct CloseGraphOnUnwind {
  ~CloseGraphOnUnwind() {
    if (graph::Graph.started) graph::CloseGraph();
  }
};

}  // namespace

std::array<DriverToRegister, 5> BuiltInDrivers() {
  return {{{"CGA", graph::CGADriverImage()},
           {"EGA/VGA", graph::EGAVGADriverImage()},
           {"HERC", graph::HERCDriverImage()},
           {"ATT", graph::ATTDriverImage()},
           {"PC3270", graph::PC3270DriverImage()}}};
}

void GraphDriverFailure(std::string_view label) {
  std::string line(label.substr(0, kMaxLabel));
  line += ": ";
  line += graph::GraphErrorMsg(graph::GraphResult());
  runtime::WriteLn(line);
  runtime::Halt(1);
}

void DrawTitlePicture() {
  graph::SetColor(9);
  graph::SetFillStyle(8, 4);
  graph::FloodFill(1, 1, graph::GetMaxColor());
  graph::SetLineStyle(1, 0, 3);
  graph::Rectangle(4, 30, 635, 55);
  graph::SetTextStyle(0, 0, 2);
  graph::OutTextXY(100, 36, " Quorvane Software Product ");
  graph::SetTextStyle(0, 0, 12);
  graph::SetColor(5);
  graph::Circle(315, 134, 90);
  graph::FillEllipse(315, 134, 75, 75);
  graph::FillEllipse(315, 134, 50, 50);
  graph::FillEllipse(315, 134, 25, 25);
  graph::FillEllipse(315, 134, 10, 10);
  graph::SetColor(4);
  graph::OutTextXY(170, 80, " Q ");
  graph::SetColor(10);
  graph::OutTextXY(210, 105, " S ");
  graph::SetColor(11);
  graph::SetTextStyle(0, 0, 1);
  graph::OutTextXY(1, 330, kRightsNotice);
  graph::OutTextXY(1, 340, kReservationNotice);
  graph::SetColor(10);
  graph::OutTextXY(520, 31, "tm");
  graph::SetColor(6);
  graph::SetLineStyle(2, 1, 3);
  graph::Line(348, 205, 633, 55);
  graph::Line(282, 205, 3, 55);
  graph::Line(633, 55, 320, 350);
  graph::Line(3, 55, 320, 350);
}

void ShowTitleScreen() {
  for (const DriverToRegister& driver : Title.drivers) {
    if (graph::RegisterBGIdriver(driver.image) < 0) {
      GraphDriverFailure(driver.label);
    }
  }
  Title.GraphDriver = 0;
  graph::InitGraph(Title.GraphDriver, Title.GraphMode, "");
  CloseGraphOnUnwind close_on_unwind;
  Title.GraphError = static_cast<int16_t>(graph::GraphResult());
  if (Title.GraphError != 0) {
    // The run goes on to the first drawing call, which ends it without
    // graphics.
    runtime::WriteLn("Graphics error:" +
                     graph::GraphErrorMsg(Title.GraphError));
  }
  DrawTitlePicture();
  // The picture stays up for three seconds; nothing is read meanwhile.
  runtime::Delay(3000);
  graph::CloseGraph();
}

}  // namespace title
