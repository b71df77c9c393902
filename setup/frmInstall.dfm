object frmInstall: TfrmInstall
  Left = 192
  Top = 107
  BorderIcons = []
  BorderStyle = bsNone
  Caption = 'Quenvale 2000 Setup'
  ClientHeight = 273
  ClientWidth = 427
  Color = clNavy
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  Position = poDefaultPosOnly
  WindowState = wsMaximized
  OnPaint = FormPaint
  OnResize = FormResize
  OnShow = FormShow
  PixelsPerInch = 96
  TextHeight = 13
  object lblCopyright: TLabel
    Left = 16
    Top = 228
    Width = 184
    Height = 13
    Caption = 'Copyright (c) 2000 Quenvale Software'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clAqua
    Font.Height = -11
    Font.Name = 'MS Sans Serif'
    Font.Style = [fsBold]
    ParentFont = False
    Transparent = True
  end
  object lblAllRights: TLabel
    Left = 16
    Top = 244
    Width = 103
    Height = 13
    Caption = 'All rights reserved'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clAqua
    Font.Height = -11
    Font.Name = 'MS Sans Serif'
    Font.Style = [fsBold]
    ParentFont = False
    Transparent = True
  end
  object lblTitle: TLabel
    Left = 16
    Top = 16
    Width = 412
    Height = 37
    Caption = 'Quenvale 2000 - Version 1.0'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clAqua
    Font.Height = -32
    Font.Name = 'MS Sans Serif'
    Font.Style = [fsItalic]
    ParentFont = False
    Transparent = True
  end
  object tmr: TTimer
    Enabled = False
    Interval = 300
    OnTimer = tmrTimer
    Left = 392
    Top = 8
  end
end
